#pragma once

#include <ostream>

#include "channel/encodable_value.h"
#include "channel/method_response.h"

// Readable gtest output for channel values and replies.
namespace kestova::channel {

inline void PrintTo(const EncodableValue& value, std::ostream* out) {
    *out << toDebugString(value);
}

inline void PrintTo(const MethodResponse& response, std::ostream* out) {
    *out << response.describe();
}

}  // namespace kestova::channel
