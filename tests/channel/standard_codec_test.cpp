/*
 * Tests StandardCodec, which writes EncodableValue trees as a type byte before each value, a
 * variable-width size for strings, lists and maps, and padding that aligns fixed-width numbers to
 * their own size counted from the start of the message. It also tests StandardMethodCodec, which
 * frames method calls and reply envelopes with that format. Table cases pin exact bytes in both
 * directions, truncated or malformed input must throw CodecError, and bad envelopes become
 * invalidReply instead of throwing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel/standard_codec.h"
#include "support/channel_printers.h"

namespace kestova::channel {
namespace {

// Narrows each int to a byte, so a table can mix character literals with numbers such as 0xff.
ByteBuffer bytes(std::initializer_list<int> values) {
    ByteBuffer out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

ByteBuffer concat(ByteBuffer a, const ByteBuffer& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

EncodableValue mapOf(EncodableValue key, EncodableValue value) {
    EncodableMap map;
    map.emplace(std::move(key), std::move(value));
    return map;
}

struct WireCase {
    std::string name;
    EncodableValue value;
    ByteBuffer wire;
};

void PrintTo(const WireCase& c, std::ostream* out) {
    *out << c.name;
}

std::vector<WireCase> wireCases() {
    // 253 and 254 sit on either side of the switch to a longer size prefix, and 65536 is too large
    // for a uint16 prefix.
    const std::string s253(253, 'x');
    const std::string s254(254, 'x');
    const ByteBuffer large(65536, 0);
    // Sizes up to 253 take one byte; 254 is a marker followed by a little-endian uint16 (254, 0
    // gives 254), and 255 by a uint32 (0, 0, 1, 0 gives 65536). In the alignment case, the list
    // header and "ab" fill bytes 0 to 5 and the double's type byte is byte 6, so one zero pads to
    // offset 8 before the eight value bytes.
    return {
        {"null", EncodableValue(), bytes({0})},
        {"true", true, bytes({1})},
        {"false", false, bytes({2})},
        {"int32", std::int32_t(-2), bytes({3, 0xfe, 0xff, 0xff, 0xff})},
        {"int64", std::int64_t(0x0102030405060708), bytes({4, 8, 7, 6, 5, 4, 3, 2, 1})},
        {"double is aligned to 8", 1.0,
         bytes({6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f})},
        {"utf8 string", "h\xc3\xa9llo", bytes({7, 6, 'h', 0xc3, 0xa9, 'l', 'l', 'o'})},
        {"empty string", "", bytes({7, 0})},
        {"byte list", std::vector<std::uint8_t>{1, 2, 255}, bytes({8, 3, 1, 2, 255})},
        {"int32 list is aligned to 4", std::vector<std::int32_t>{1, -1},
         bytes({9, 2, 0, 0, 1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff})},
        {"int64 list is aligned to 8", std::vector<std::int64_t>{1},
         bytes({10, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0})},
        {"float64 list is aligned to 8", std::vector<double>{0.5},
         bytes({11, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xe0, 0x3f})},
        {"float32 list is aligned to 4", std::vector<float>{1.0f},
         bytes({14, 1, 0, 0, 0, 0, 0x80, 0x3f})},
        {"list", EncodableList{"a", std::int32_t(1), EncodableValue()},
         bytes({12, 3, 7, 1, 'a', 3, 1, 0, 0, 0, 0})},
        {"empty list", EncodableList{}, bytes({12, 0})},
        {"map", mapOf("pid", std::int32_t(7)), bytes({13, 1, 7, 3, 'p', 'i', 'd', 3, 7, 0, 0, 0})},
        {"alignment counts from the start of the message", EncodableList{"ab", 1.5},
         bytes({12, 2, 7, 2, 'a', 'b', 6, 0, 0, 0, 0, 0, 0, 0, 0xf8, 0x3f})},
        {"size 253 takes one byte", s253,
         concat(bytes({7, 253}), ByteBuffer(s253.begin(), s253.end()))},
        {"size 254 takes 254 and a uint16", s254,
         concat(bytes({7, 254, 254, 0}), ByteBuffer(s254.begin(), s254.end()))},
        {"size 65536 takes 255 and a uint32", large, concat(bytes({8, 255, 0, 0, 1, 0}), large)},
    };
}

class StandardCodecWire : public testing::TestWithParam<WireCase> {};

TEST_P(StandardCodecWire, EncodesToTheFormatAndDecodesBack) {
    const WireCase& c = GetParam();
    EXPECT_EQ(StandardCodec::encode(c.value), c.wire);
    EXPECT_EQ(StandardCodec::decode(c.wire), c.value);
    // The alternative survives the trip, not just the number.
    EXPECT_EQ(StandardCodec::decode(c.wire).index(), c.value.index());
}

INSTANTIATE_TEST_SUITE_P(Values, StandardCodecWire, testing::ValuesIn(wireCases()));

struct MalformedCase {
    std::string name;
    ByteBuffer wire;
};

void PrintTo(const MalformedCase& c, std::ostream* out) {
    *out << c.name;
}

std::vector<MalformedCase> malformedCases() {
    // Each 12, 1 pair opens a list of one element, so the message nests maxDepth + 10 lists around
    // a final null.
    ByteBuffer deep;
    for (int i = 0; i < StandardCodec::maxDepth + 10; ++i) {
        deep.push_back(12);
        deep.push_back(1);
    }
    deep.push_back(0);
    // The count cases declare 0xffffffff or 0x0fffffff elements after a 255 marker, far more than
    // the bytes present.
    return {
        {"empty message", {}},
        {"unknown type byte", bytes({99})},
        {"int32 cut short", bytes({3, 1, 0})},
        {"string longer than the message", bytes({7, 5, 'a'})},
        {"size prefix cut short", bytes({7, 254, 1})},
        {"list count beyond the message", bytes({12, 255, 0xff, 0xff, 0xff, 0xff, 0})},
        {"map count beyond the message", bytes({13, 255, 0xff, 0xff, 0xff, 0xff, 0, 0})},
        {"int64 list count beyond the message",
         bytes({10, 255, 0xff, 0xff, 0xff, 0x0f, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"double without its alignment padding", bytes({6, 0, 0})},
        {"map key without value", bytes({13, 1, 0})},
        {"trailing bytes", bytes({0, 0})},
        {"nesting beyond the depth limit", deep},
    };
}

class StandardCodecMalformed : public testing::TestWithParam<MalformedCase> {};

TEST_P(StandardCodecMalformed, IsRefusedWithACodecError) {
    EXPECT_THROW(StandardCodec::decode(GetParam().wire), CodecError);
}

INSTANTIATE_TEST_SUITE_P(Messages, StandardCodecMalformed, testing::ValuesIn(malformedCases()));

TEST(StandardCodec, EveryTruncationOfAMessageIsRefused) {
    // The keys and values mix strings, both integer widths, bools, doubles and typed lists, so
    // cuts land in size prefixes, padding and element data alike.
    EncodableMap map;
    map.emplace("name", "server");
    map.emplace(std::int32_t(1), EncodableList{1.25, std::vector<std::int32_t>{1, 2, 3}});
    map.emplace(std::int64_t(2), std::vector<double>{0.5, -0.5});
    map.emplace(true, std::vector<std::uint8_t>{9, 8, 7});
    const ByteBuffer wire = StandardCodec::encode(map);
    ASSERT_EQ(StandardCodec::decode(wire), EncodableValue(map));
    // Every prefix, from zero bytes to one short of the whole, must be refused rather than
    // accepted as some shorter value.
    for (std::size_t size = 0; size < wire.size(); ++size) {
        EXPECT_THROW(StandardCodec::decode(wire.data(), size), CodecError) << "length " << size;
    }
}

TEST(EncodableValue, IntegersOfDifferentWidthAreDifferentKeys) {
    EncodableMap map;
    // Keys of equal value but different integer width stay two entries, and at() with an int64 key
    // finds only the wide one.
    map.emplace(std::int32_t(5), "narrow");
    map.emplace(std::int64_t(5), "wide");
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map.at(std::int64_t(5)), EncodableValue("wide"));
    EXPECT_NE(EncodableValue(std::int32_t(5)), EncodableValue(std::int64_t(5)));
}

TEST(StandardMethodCodec, MethodCallIsTheNameFollowedByTheArguments) {
    const MethodCall call{"assignPidToJob", mapOf("pid", std::int64_t(42))};
    const ByteBuffer wire = StandardMethodCodec::encodeMethodCall(call);
    // A call is two values back to back, the name and then the arguments, with no header of its
    // own.
    EXPECT_EQ(wire, concat(StandardCodec::encode("assignPidToJob"),
                           StandardCodec::encode(call.arguments)));
    EXPECT_EQ(StandardMethodCodec::decodeMethodCall(wire), call);
}

TEST(StandardMethodCodec, MalformedMethodCallsAreRefused) {
    // The name must be text, and nothing may follow the arguments.
    EXPECT_THROW(StandardMethodCodec::decodeMethodCall(bytes({3, 1, 0, 0, 0, 0})), CodecError);
    // The null arguments are complete after byte 3, so the final 0 is trailing data.
    EXPECT_THROW(StandardMethodCodec::decodeMethodCall(bytes({7, 1, 'm', 0, 0})), CodecError);
    // Here the arguments value is missing altogether.
    EXPECT_THROW(StandardMethodCodec::decodeMethodCall(bytes({7, 1, 'm'})), CodecError);
}

struct EnvelopeCase {
    std::string name;
    ByteBuffer wire;
    MethodResponse expected;
};

void PrintTo(const EnvelopeCase& c, std::ostream* out) {
    *out << c.name;
}

std::vector<EnvelopeCase> envelopeCases() {
    // An envelope is 0 followed by the value for success, or 1 followed by code, message and
    // details for an error, with an optional stack trace string that is read but not kept. An
    // empty reply counts as notImplemented.
    return {
        {"empty reply is not implemented", {}, MethodResponse::notImplemented()},
        {"success", bytes({0, 1}), MethodResponse::success(true)},
        {"error with message", bytes({1, 7, 1, 'e', 7, 1, 'm', 0}),
         MethodResponse::failure({"e", "m", {}})},
        {"error with null message and details", bytes({1, 7, 1, 'e', 0, 3, 5, 0, 0, 0}),
         MethodResponse::failure({"e", std::nullopt, std::int32_t(5)})},
        {"error with a trailing stack trace", bytes({1, 7, 1, 'e', 0, 0, 7, 2, 's', 't'}),
         MethodResponse::failure({"e", std::nullopt, {}})},
    };
}

class StandardMethodCodecEnvelope : public testing::TestWithParam<EnvelopeCase> {};

TEST_P(StandardMethodCodecEnvelope, DecodesToTheReply) {
    EXPECT_EQ(StandardMethodCodec::decodeEnvelope(GetParam().wire), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Replies, StandardMethodCodecEnvelope, testing::ValuesIn(envelopeCases()));

TEST(StandardMethodCodec, MalformedEnvelopesAreInvalidReplies) {
    // In order: envelope byte 2, success without a value, a byte after the success value, an int32
    // error code, a bool message, and an int32 stack trace.
    for (const ByteBuffer& wire :
         {bytes({2}), bytes({0}), bytes({0, 1, 1}), bytes({1, 3, 1, 0, 0, 0, 0, 0}),
          bytes({1, 7, 1, 'e', 1, 0}), bytes({1, 7, 1, 'e', 0, 0, 3, 1, 0, 0, 0})}) {
        EXPECT_EQ(StandardMethodCodec::decodeEnvelope(wire).kind,
                  MethodResponse::Kind::invalidReply)
            << toDebugString(wire);
    }
}

TEST(StandardMethodCodec, EnvelopesItWritesDecodeToTheSameReply) {
    EXPECT_EQ(StandardMethodCodec::decodeEnvelope(
                  StandardMethodCodec::encodeSuccessEnvelope("resources/64")),
              MethodResponse::success("resources/64"));
    EXPECT_EQ(StandardMethodCodec::decodeEnvelope(
                  StandardMethodCodec::encodeErrorEnvelope("invalid_args", "missing `pid`")),
              MethodResponse::failure({"invalid_args", "missing `pid`", {}}));
    // A null message stays null rather than becoming empty text, and the details survive alongside
    // it.
    EXPECT_EQ(StandardMethodCodec::decodeEnvelope(
                  StandardMethodCodec::encodeErrorEnvelope("x", std::nullopt, EncodableList{1})),
              MethodResponse::failure({"x", std::nullopt, EncodableList{1}}));
}

}  // namespace
}  // namespace kestova::channel
