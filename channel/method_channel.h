#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "channel/binary_messenger.h"
#include "channel/method_call.h"
#include "channel/method_response.h"

namespace kestova::channel {

// The handler's side of one call: answer with exactly one of success, error or notImplemented.
// Copies share the call; answers after the first are ignored. A call that is never answered
// gets "not implemented" once the last copy is gone.
class MethodResult {
public:
    explicit MethodResult(BinaryReply reply);

    void success(const EncodableValue& result = {}) const;
    void error(const std::string& code, const std::optional<std::string>& message = std::nullopt,
               const EncodableValue& details = {}) const;
    void notImplemented() const;

    bool answered() const { return *m_answered; }

private:
    void answer(ByteBuffer reply) const;

    BinaryReply m_reply;
    std::shared_ptr<bool> m_answered;
};

using MethodCallHandler = std::function<void(const MethodCall& call, const MethodResult& result)>;

// A named channel of method calls in the standard method codec. The object is a light view on
// the messenger: the handler installed with setMethodCallHandler stays registered after the
// channel object is gone.
class MethodChannel {
public:
    MethodChannel(BinaryMessenger& messenger, std::string name);

    const std::string& name() const { return m_name; }

    // Sends the call; `onResponse` runs exactly once (possibly before this returns).
    void invokeMethod(const std::string& method, const EncodableValue& arguments,
                      std::function<void(MethodResponse)> onResponse);

    // An empty handler removes it. A message that is not a method call is answered with the
    // error "bad_message", and an exception that escapes the handler with "handler_failed".
    void setMethodCallHandler(MethodCallHandler handler);

private:
    BinaryMessenger& m_messenger;
    std::string m_name;
};

}  // namespace kestova::channel
