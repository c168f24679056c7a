/*
 * Delivers each sent message to the handler registered under its channel name, and makes sure the
 * sender's reply callback runs at most once per message. Every reply a handler receives comes from
 * replyOnce, which shares one ReplyOnce among all copies of the reply function; the first call
 * delivers, and destroying the last copy delivers an empty buffer if nothing was sent. Handlers
 * are stored behind shared pointers so a running handler survives being replaced or removed from
 * the map.
 */
#include "channel/binary_messenger.h"

namespace kestova::channel {

namespace {

class ReplyOnce {
public:
    explicit ReplyOnce(std::function<void(ByteBuffer)> deliver) : m_deliver(std::move(deliver)) {}
    ReplyOnce(const ReplyOnce&) = delete;
    ReplyOnce& operator=(const ReplyOnce&) = delete;
    // Sends the empty "not implemented" reply when the last copy goes away unanswered; after a
    // real delivery m_deliver is null and this call does nothing.
    ~ReplyOnce() {
        try {
            deliver({});
        } catch (...) {
            // A destructor must not throw; the sender's callback failed on its own.
        }
    }

    void deliver(ByteBuffer reply) {
        if (!m_deliver) return;
        // Emptying m_deliver before the call makes a second call, including one made from inside
        // the callback, and the later destructor call both return early.
        auto deliver = std::move(m_deliver);
        m_deliver = nullptr;
        deliver(std::move(reply));
    }

private:
    std::function<void(ByteBuffer)> m_deliver;
};

}  // namespace

BinaryReply BinaryMessenger::replyOnce(std::function<void(ByteBuffer)> deliver) {
    // The shared pointer makes every copy of the returned function refer to one ReplyOnce, so only
    // the destruction of the last copy triggers its empty reply.
    auto once = std::make_shared<ReplyOnce>(std::move(deliver));
    return [once](ByteBuffer reply) { once->deliver(std::move(reply)); };
}

void BinaryMessenger::send(const std::string& channel, const ByteBuffer& message,
                           BinaryReplyCallback onReply) {
    const auto found = m_handlers.find(channel);
    if (found == m_handlers.end()) {
        // std::nullopt here means "no handler", which the sender can tell apart from a handler's
        // empty "not implemented" reply.
        if (onReply) onReply(std::nullopt);
        return;
    }
    // Hold the handler for the call, so it may replace or remove itself while running.
    const std::shared_ptr<const BinaryMessageHandler> handler = found->second;
    (*handler)(message, replyOnce([onReply = std::move(onReply)](ByteBuffer reply) {
                   // The handler still gets a reply function when the sender passed none; calling
                   // it then has no effect.
                   if (onReply) onReply(std::move(reply));
               }));
}

void BinaryMessenger::setMessageHandler(const std::string& channel, BinaryMessageHandler handler) {
    if (handler) {
        m_handlers[channel] = std::make_shared<const BinaryMessageHandler>(std::move(handler));
    } else {
        m_handlers.erase(channel);
    }
}

bool BinaryMessenger::hasHandler(const std::string& channel) const {
    return m_handlers.contains(channel);
}

}  // namespace kestova::channel
