#pragma once

#include <optional>
#include <string>

#include "channel/encodable_value.h"

namespace kestova::channel {

// The error envelope's content.
struct MethodError {
    std::string code;
    std::optional<std::string> message;
    EncodableValue details;

    friend bool operator==(const MethodError&, const MethodError&) = default;
};

// What the caller of a method gets back.
struct MethodResponse {
    enum class Kind {
        success,         // `value` holds the result
        error,           // `error` holds code, message and details
        notImplemented,  // the handler does not know the method (empty reply)
        noHandler,       // nothing listens on the channel
        invalidReply,    // the reply bytes were not an envelope; `error.message` says why
    };

    Kind kind = Kind::noHandler;
    EncodableValue value;
    MethodError error;

    static MethodResponse success(EncodableValue value) {
        return {Kind::success, std::move(value), {}};
    }
    static MethodResponse failure(MethodError error) { return {Kind::error, {}, std::move(error)}; }
    static MethodResponse notImplemented() { return {Kind::notImplemented, {}, {}}; }
    static MethodResponse noHandler() { return {Kind::noHandler, {}, {}}; }
    static MethodResponse invalidReply(std::string why) {
        return {Kind::invalidReply, {}, {"invalid_reply", std::move(why), {}}};
    }

    bool isSuccess() const { return kind == Kind::success; }

    // One line for the log, e.g. `error assign_failed: AssignProcessToJobObject failed (...)`.
    std::string describe() const;

    friend bool operator==(const MethodResponse&, const MethodResponse&) = default;
};

}  // namespace kestova::channel
