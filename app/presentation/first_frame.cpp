#include "presentation/first_frame.h"

#include <QMetaObject>

#include <utility>

namespace kestova {

FirstFrame& FirstFrame::instance() {
    static FirstFrame frame;
    return frame;
}

void FirstFrame::reset() {
    m_shown = false;
    m_held.clear();
}

void FirstFrame::markShown() {
    if (m_shown) return;
    m_shown = true;
    for (const Held& held : std::exchange(m_held, {})) post(held);
}

void FirstFrame::whenShown(QObject* context, std::function<void()> work) {
    Held held{context, std::move(work)};
    if (m_shown) {
        post(held);
    } else {
        m_held.push_back(std::move(held));
    }
}

void FirstFrame::post(const Held& held) {
    // Queued, never inside the caller: the frame's own handling (or the item's construction)
    // ends first.
    if (held.context) QMetaObject::invokeMethod(held.context, held.work, Qt::QueuedConnection);
}

}  // namespace kestova
