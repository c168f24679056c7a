#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "channel/encodable_value.h"

namespace kestova::channel {

// Answers one message. Call it once, now or later; an empty buffer means "not implemented".
// If every copy is dropped without a call, the sender gets the empty reply, so no caller waits
// forever on a handler that forgot to answer.
using BinaryReply = std::function<void(ByteBuffer reply)>;

// Receives the messages of one channel.
using BinaryMessageHandler = std::function<void(const ByteBuffer& message, BinaryReply reply)>;

// Receives the reply to a sent message: the reply bytes, or std::nullopt when no handler is
// registered on the channel.
using BinaryReplyCallback = std::function<void(std::optional<ByteBuffer> reply)>;

// Routes byte messages to the handler registered under the channel's name. Single-threaded:
// use it from the thread that owns it (the UI thread). A handler may answer synchronously, in
// which case the reply callback runs before send() returns.
class BinaryMessenger {
public:
    BinaryMessenger() = default;
    BinaryMessenger(const BinaryMessenger&) = delete;
    BinaryMessenger& operator=(const BinaryMessenger&) = delete;
    virtual ~BinaryMessenger() = default;

    virtual void send(const std::string& channel, const ByteBuffer& message,
                      BinaryReplyCallback onReply = {});
    // An empty handler removes the channel's handler.
    virtual void setMessageHandler(const std::string& channel, BinaryMessageHandler handler);

    bool hasHandler(const std::string& channel) const;

    // Wraps `deliver` so that it runs at most once, and runs with an empty buffer if it was
    // never called by the time every copy is gone.
    static BinaryReply replyOnce(std::function<void(ByteBuffer)> deliver);

private:
    std::map<std::string, std::shared_ptr<const BinaryMessageHandler>> m_handlers;
};

}  // namespace kestova::channel
