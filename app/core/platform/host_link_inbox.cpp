/*
 * Keeps the start link until it is taken once, plus a bounded queue of forwarded links. deliver()
 * trims the queue from the front, so with 16 pending a 17th link drops the oldest, and it still
 * emits the new link.
 */
#include "core/platform/host_link_inbox.h"

namespace kestova {

HostLinkInbox& HostLinkInbox::instance() {
    static HostLinkInbox inbox;
    return inbox;
}

void HostLinkInbox::setStartLink(const QString& link) {
    m_startLink = link;
}

std::optional<QString> HostLinkInbox::takeStartLink() {
    return std::exchange(m_startLink, std::nullopt);
}

void HostLinkInbox::deliver(const QString& link) {
    m_pending.append(link);
    if (m_pending.size() > pendingLimit) m_pending.remove(0, m_pending.size() - pendingLimit);
    emit linkArrived(link);
}

QStringList HostLinkInbox::takePending() {
    return std::exchange(m_pending, {});
}

void HostLinkInbox::reset() {
    m_startLink.reset();
    m_pending.clear();
}

}  // namespace kestova
