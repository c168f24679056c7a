// The standard codec and method codec: a message that decodes encodes again to a message that
// decodes to the same value, and decoding never reads past the message.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "channel/standard_codec.h"
#include "fuzz_support.h"

namespace {

using namespace kestova::channel;

void checkValue(const std::uint8_t* data, std::size_t size) {
    EncodableValue value;
    try {
        value = StandardCodec::decode(data, size);
    } catch (const CodecError&) {
        return;
    }
    // Compared as bytes: a NaN is not equal to itself, but encodes the same.
    const ByteBuffer encoded = StandardCodec::encode(value);
    EncodableValue again;
    try {
        again = StandardCodec::decode(encoded);
    } catch (const CodecError& error) {
        kestova::fuzz::fail(std::string("an encoded value does not decode: ") + error.what());
    }
    FUZZ_CHECK(
        StandardCodec::encode(again) == encoded,
        "encode and decode disagree: " + toDebugString(value) + " vs " + toDebugString(again));
}

void checkMethodCall(const ByteBuffer& message) {
    MethodCall call;
    try {
        call = StandardMethodCodec::decodeMethodCall(message);
    } catch (const CodecError&) {
        return;
    }
    const ByteBuffer encoded = StandardMethodCodec::encodeMethodCall(call);
    const MethodCall again = StandardMethodCodec::decodeMethodCall(encoded);
    FUZZ_CHECK(StandardMethodCodec::encodeMethodCall(again) == encoded,
               "method call does not survive encoding");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    checkValue(data, size);
    const ByteBuffer message(data, data + size);
    checkMethodCall(message);
    (void)StandardMethodCodec::decodeEnvelope(message);
    return 0;
}
