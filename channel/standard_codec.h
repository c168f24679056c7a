#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "channel/encodable_value.h"
#include "channel/method_call.h"
#include "channel/method_response.h"

namespace kestova::channel {

// A message that does not follow the codec's byte format.
class CodecError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The standard message codec: one type byte per value, then its payload. Numbers are little
// endian; sizes take one byte below 254, else 254 + uint16 or 255 + uint32; doubles and the
// payload of typed numeric lists are aligned to their element size, counted from the start of
// the message.
class StandardCodec {
public:
    static ByteBuffer encode(const EncodableValue& value);
    // Throws CodecError on a malformed or truncated message, or trailing bytes.
    static EncodableValue decode(const std::uint8_t* data, std::size_t size);
    static EncodableValue decode(const ByteBuffer& message) {
        return decode(message.data(), message.size());
    }

    // Nesting beyond this depth is refused rather than recursed into.
    static constexpr int maxDepth = 256;
};

// The standard method codec on top of it: a call is the method name followed by the arguments;
// a reply is a success envelope (0, value), an error envelope (1, code, message, details) or
// empty for "not implemented".
class StandardMethodCodec {
public:
    static ByteBuffer encodeMethodCall(const MethodCall& call);
    static MethodCall decodeMethodCall(const ByteBuffer& message);  // throws CodecError

    static ByteBuffer encodeSuccessEnvelope(const EncodableValue& result);
    static ByteBuffer encodeErrorEnvelope(const std::string& code,
                                          const std::optional<std::string>& message,
                                          const EncodableValue& details = {});
    // Empty → not implemented; a malformed envelope gives MethodResponse::Kind::invalidReply.
    static MethodResponse decodeEnvelope(const ByteBuffer& reply);
};

}  // namespace kestova::channel
