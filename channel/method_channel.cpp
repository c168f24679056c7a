/*
 * Method calls travel as encoded bytes over a messenger, and replies come back as envelopes.
 * MethodResult wraps one messenger reply: a handler's answer is encoded as an envelope and sent at
 * most once, and every copy shares one answered flag through a shared_ptr. On the sending side,
 * MethodChannel encodes each call with StandardMethodCodec, sends it through the messenger, and
 * turns the reply bytes, or their absence, into a MethodResponse. On the receiving side, it
 * decodes each incoming message into a MethodCall and passes it to the handler. A decode failure
 * or an exception escaping the handler becomes an error envelope.
 */
#include "channel/method_channel.h"

#include <exception>

#include "channel/standard_codec.h"

namespace kestova::channel {

// The flag lives on the heap so that every copy of this result reads and sets the same flag. It
// starts false.
MethodResult::MethodResult(BinaryReply reply)
    : m_reply(std::move(reply)), m_answered(std::make_shared<bool>(false)) {}

void MethodResult::answer(ByteBuffer reply) const {
    // The flag is set before the reply runs, so a later success, error or notImplemented on any
    // copy returns early. An empty m_reply still marks the call answered.
    if (*m_answered) return;
    *m_answered = true;
    if (m_reply) m_reply(std::move(reply));
}

void MethodResult::success(const EncodableValue& result) const {
    // Checked here as well, so a repeated answer skips encoding the envelope.
    if (*m_answered) return;
    answer(StandardMethodCodec::encodeSuccessEnvelope(result));
}

void MethodResult::error(const std::string& code, const std::optional<std::string>& message,
                         const EncodableValue& details) const {
    if (*m_answered) return;
    answer(StandardMethodCodec::encodeErrorEnvelope(code, message, details));
}

// An empty buffer is the "not implemented" reply. The guard in answer() alone stops a repeat.
void MethodResult::notImplemented() const {
    answer({});
}

MethodChannel::MethodChannel(BinaryMessenger& messenger, std::string name)
    : m_messenger(messenger), m_name(std::move(name)) {}

void MethodChannel::invokeMethod(const std::string& method, const EncodableValue& arguments,
                                 std::function<void(MethodResponse)> onResponse) {
    ByteBuffer message;
    // An encoding failure sends nothing and still runs onResponse once, with invalidReply.
    try {
        message = StandardMethodCodec::encodeMethodCall(MethodCall{method, arguments});
    } catch (const CodecError& error) {
        onResponse(
            MethodResponse::invalidReply(std::string("cannot encode the call: ") + error.what()));
        return;
    }
    m_messenger.send(m_name, message,
                     [onResponse = std::move(onResponse)](std::optional<ByteBuffer> reply) {
                         // A missing reply means nothing listens on the channel. Any bytes, empty
                         // included, go to decodeEnvelope, which maps empty bytes to
                         // notImplemented.
                         if (!reply) {
                             onResponse(MethodResponse::noHandler());
                         } else {
                             onResponse(StandardMethodCodec::decodeEnvelope(*reply));
                         }
                     });
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) {
    if (!handler) {
        m_messenger.setMessageHandler(m_name, nullptr);
        return;
    }
    // Captures nothing of this object, which may be gone before the next message.
    m_messenger.setMessageHandler(
        m_name, [handler = std::move(handler)](const ByteBuffer& message, BinaryReply reply) {
            // Every path below answers through this one result. A handler may also copy it and
            // answer later.
            const MethodResult result(std::move(reply));
            MethodCall call;
            try {
                call = StandardMethodCodec::decodeMethodCall(message);
            } catch (const CodecError& error) {
                // The handler never sees a message that fails to decode.
                result.error("bad_message", std::string(error.what()));
                return;
            }
            try {
                handler(call, result);
            } catch (const std::exception& error) {
                result.error("handler_failed", std::string(error.what()));
            } catch (...) {
                result.error("handler_failed", std::nullopt);
            }
        });
}

}  // namespace kestova::channel
