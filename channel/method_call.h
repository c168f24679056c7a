#pragma once

#include <string>

#include "channel/encodable_value.h"

namespace kestova::channel {

// One call on a method channel: the method's name and its arguments (null when none).
struct MethodCall {
    std::string method;
    EncodableValue arguments;

    friend bool operator==(const MethodCall&, const MethodCall&) = default;
};

}  // namespace kestova::channel
