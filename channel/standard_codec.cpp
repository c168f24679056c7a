/*
 * Implements the codec's byte format. Writer appends values to a ByteBuffer and Reader walks a
 * byte range, both recursing into nested lists and maps. StandardCodec encodes one value and
 * decodes exactly one, refusing trailing bytes. StandardMethodCodec writes a call as two
 * consecutive values, and an envelope as a kind byte followed by values in the same buffer, so
 * alignment padding counts from the envelope's first byte. Reader throws CodecError on truncated
 * input, unknown tags or too deep nesting; decodeEnvelope turns these into invalidReply responses
 * instead of throwing.
 */
#include "channel/standard_codec.h"

#include <bit>
#include <cstring>
#include <limits>
#include <type_traits>

namespace kestova::channel {

namespace {

// Tag bytes written before each value. The numbers are part of the wire format, so changing one
// breaks decoding between peers.
enum Type : std::uint8_t {
    typeNull = 0,
    typeTrue = 1,
    typeFalse = 2,
    typeInt32 = 3,
    typeInt64 = 4,
    typeLargeInt = 5,
    typeFloat64 = 6,
    typeString = 7,
    typeUint8List = 8,
    typeInt32List = 9,
    typeInt64List = 10,
    typeFloat64List = 11,
    typeList = 12,
    typeMap = 13,
    typeFloat32List = 14,
};

class Writer {
public:
    explicit Writer(ByteBuffer& out) : m_out(out) {}

    void byte(std::uint8_t b) { m_out.push_back(b); }

    template <typename T>
    void number(T value) {
        static_assert(std::is_arithmetic_v<T>);
        std::uint8_t raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof(T));
        if constexpr (std::endian::native == std::endian::big) {
            for (std::size_t i = sizeof(T); i > 0; --i) byte(raw[i - 1]);
        } else {
            m_out.insert(m_out.end(), raw, raw + sizeof(T));
        }
    }

    // Examples: 10 becomes 0a; 300 becomes fe 2c 01; 70000 becomes ff 70 11 01 00. A size above
    // the uint32 maximum throws.
    void size(std::size_t n) {
        if (n > std::numeric_limits<std::uint32_t>::max()) {
            throw CodecError("value too large for the codec");
        }
        if (n < 254) {
            byte(static_cast<std::uint8_t>(n));
        } else if (n <= 0xffff) {
            byte(254);
            number(static_cast<std::uint16_t>(n));
        } else {
            byte(255);
            number(static_cast<std::uint32_t>(n));
        }
    }

    // Appends zero bytes until the buffer length is a multiple of alignment. For example, a length
    // of 3 with alignment 8 gets five zeros.
    void align(std::size_t alignment) {
        while (m_out.size() % alignment != 0) byte(0);
    }

    void bytes(const void* data, std::size_t n) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        m_out.insert(m_out.end(), p, p + n);
    }

    template <typename T>
    void numberList(const std::vector<T>& items) {
        size(items.size());
        // The count comes before the padding, so the padding sits between the count and the first
        // element. For an int32 list at offset 0: tag 09, count 03, two zeros, then the elements
        // from offset 4.
        if constexpr (sizeof(T) > 1) align(sizeof(T));
        for (T item : items) number(item);
    }

    // Dispatches on the variant's active alternative to the matching write overload. Nested lists
    // and maps come back through here.
    void value(const EncodableValue& v) {
        std::visit([this](const auto& item) { write(item); },
                   static_cast<const EncodableVariant&>(v));
    }

private:
    void write(std::monostate) { byte(typeNull); }
    void write(bool b) { byte(b ? typeTrue : typeFalse); }
    void write(std::int32_t n) {
        byte(typeInt32);
        number(n);
    }
    void write(std::int64_t n) {
        byte(typeInt64);
        number(n);
    }
    void write(double d) {
        byte(typeFloat64);
        // The padding sits between the tag and the eight payload bytes.
        align(8);
        number(d);
    }
    // The bytes are copied as they are, after the size, with no terminator and no encoding check.
    void write(const std::string& s) {
        byte(typeString);
        size(s.size());
        bytes(s.data(), s.size());
    }
    void write(const std::vector<std::uint8_t>& items) {
        byte(typeUint8List);
        size(items.size());
        bytes(items.data(), items.size());
    }
    void write(const std::vector<std::int32_t>& items) {
        byte(typeInt32List);
        numberList(items);
    }
    void write(const std::vector<std::int64_t>& items) {
        byte(typeInt64List);
        numberList(items);
    }
    void write(const std::vector<float>& items) {
        byte(typeFloat32List);
        numberList(items);
    }
    void write(const std::vector<double>& items) {
        byte(typeFloat64List);
        numberList(items);
    }
    void write(const EncodableList& items) {
        byte(typeList);
        size(items.size());
        for (const EncodableValue& item : items) value(item);
    }
    void write(const EncodableMap& items) {
        byte(typeMap);
        size(items.size());
        // Each key is a full value with its own tag, followed by its item, in the map's iteration
        // order.
        for (const auto& [key, item] : items) {
            value(key);
            value(item);
        }
    }

    ByteBuffer& m_out;
};

class Reader {
public:
    // Does not own the bytes, which must outlive the reader.
    Reader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    bool atEnd() const { return m_pos == m_size; }
    std::size_t remaining() const { return m_size - m_pos; }

    // Every read goes through need(), which throws "message truncated" rather than reading past
    // m_size.
    std::uint8_t byte() {
        need(1);
        return m_data[m_pos++];
    }

    template <typename T>
    T number() {
        need(sizeof(T));
        std::uint8_t raw[sizeof(T)];
        if constexpr (std::endian::native == std::endian::big) {
            for (std::size_t i = 0; i < sizeof(T); ++i) raw[i] = m_data[m_pos + sizeof(T) - 1 - i];
        } else {
            std::memcpy(raw, m_data + m_pos, sizeof(T));
        }
        m_pos += sizeof(T);
        T value;
        std::memcpy(&value, raw, sizeof(T));
        return value;
    }

    // Mirrors Writer::size. Non-shortest forms are accepted too, so fe 05 00 reads as 5.
    std::size_t size() {
        const std::uint8_t b = byte();
        if (b < 254) return b;
        if (b == 254) return number<std::uint16_t>();
        return number<std::uint32_t>();
    }

    // Skips the padding without checking that it is zero. For example, m_pos 3 with alignment 8
    // skips 5 bytes.
    void align(std::size_t alignment) {
        const std::size_t padding = (alignment - m_pos % alignment) % alignment;
        need(padding);
        m_pos += padding;
    }

    std::string text() {
        // need(n) runs before the string is built, so a forged size cannot read past the end.
        const std::size_t n = size();
        need(n);
        std::string s(reinterpret_cast<const char*>(m_data + m_pos), n);
        m_pos += n;
        return s;
    }

    template <typename T>
    std::vector<T> numberList() {
        const std::size_t n = size();
        if constexpr (sizeof(T) > 1) align(sizeof(T));
        // Check the length before allocating, so a forged size cannot demand gigabytes.
        if (n > remaining() / sizeof(T)) fail();
        std::vector<T> items;
        items.reserve(n);
        for (std::size_t i = 0; i < n; ++i) items.push_back(number<T>());
        return items;
    }

    // depth is this value's nesting level. Top-level reads pass 0 and each element or map entry
    // adds one, so a value at level 257 throws before its tag is read, which bounds the recursion.
    EncodableValue value(int depth) {
        if (depth > StandardCodec::maxDepth) throw CodecError("message nested too deeply");
        const std::uint8_t type = byte();
        switch (type) {
            case typeNull:
                return {};
            case typeTrue:
                return true;
            case typeFalse:
                return false;
            case typeInt32:
                return number<std::int32_t>();
            case typeInt64:
                return number<std::int64_t>();
            case typeLargeInt:
                // Old senders wrote big integers as hexadecimal text; keep the text.
            case typeString:
                return text();
            case typeFloat64:
                align(8);
                return number<double>();
            case typeUint8List:
                return numberList<std::uint8_t>();
            case typeInt32List:
                return numberList<std::int32_t>();
            case typeInt64List:
                return numberList<std::int64_t>();
            case typeFloat32List:
                return numberList<float>();
            case typeFloat64List:
                return numberList<double>();
            case typeList: {
                const std::size_t n = size();
                if (n > remaining()) fail();  // every element takes at least one byte
                EncodableList items;
                items.reserve(n);
                for (std::size_t i = 0; i < n; ++i) items.push_back(value(depth + 1));
                return items;
            }
            case typeMap: {
                const std::size_t n = size();
                // Each entry holds a key and a value of at least one tag byte each, so n entries
                // need at least 2n bytes.
                if (n > remaining() / 2) fail();
                EncodableMap items;
                for (std::size_t i = 0; i < n; ++i) {
                    // Reading the key in its own statement fixes the read order: the order in
                    // which function arguments are evaluated is unspecified, and the key's bytes
                    // come first. With duplicate keys, insert_or_assign keeps the last value.
                    EncodableValue key = value(depth + 1);
                    items.insert_or_assign(std::move(key), value(depth + 1));
                }
                return items;
            }
            default:
                throw CodecError("unknown type byte " + std::to_string(type));
        }
    }

private:
    void need(std::size_t n) const {
        // Comparing against remaining() instead of computing m_pos + n avoids overflow for huge n.
        if (n > remaining()) fail();
    }
    [[noreturn]] static void fail() { throw CodecError("message truncated"); }

    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

void expectEnd(const Reader& reader) {
    if (!reader.atEnd()) throw CodecError("trailing bytes after the message");
}

}  // namespace

ByteBuffer StandardCodec::encode(const EncodableValue& value) {
    ByteBuffer out;
    Writer(out).value(value);
    return out;
}

// Exactly one value must fill the buffer. Trailing bytes throw even after a valid value.
EncodableValue StandardCodec::decode(const std::uint8_t* data, std::size_t size) {
    Reader reader(data, size);
    EncodableValue value = reader.value(0);
    expectEnd(reader);
    return value;
}

ByteBuffer StandardMethodCodec::encodeMethodCall(const MethodCall& call) {
    ByteBuffer out;
    Writer writer(out);
    writer.value(call.method);
    writer.value(call.arguments);
    return out;
}

// The name must decode as a string. The arguments are the next full value, and nothing may follow
// them.
MethodCall StandardMethodCodec::decodeMethodCall(const ByteBuffer& message) {
    Reader reader(message.data(), message.size());
    EncodableValue method = reader.value(0);
    const std::string* name = method.getIf<std::string>();
    if (!name) throw CodecError("method name is not a string");
    MethodCall call{*name, reader.value(0)};
    expectEnd(reader);
    return call;
}

ByteBuffer StandardMethodCodec::encodeSuccessEnvelope(const EncodableValue& result) {
    ByteBuffer out;
    Writer writer(out);
    // Kind byte 0. For a double result, the tag sits at offset 1, six zeros pad to offset 8, and
    // the message is 16 bytes in all.
    writer.byte(0);
    writer.value(result);
    return out;
}

ByteBuffer StandardMethodCodec::encodeErrorEnvelope(const std::string& code,
                                                    const std::optional<std::string>& message,
                                                    const EncodableValue& details) {
    ByteBuffer out;
    Writer writer(out);
    writer.byte(1);
    writer.value(code);
    // An absent message is written as null, which decodeEnvelope reads back as an empty optional.
    writer.value(message ? EncodableValue(*message) : EncodableValue());
    writer.value(details);
    return out;
}

MethodResponse StandardMethodCodec::decodeEnvelope(const ByteBuffer& reply) {
    // Checked before the try, because Reader would report an empty buffer as truncated.
    if (reply.empty()) return MethodResponse::notImplemented();
    try {
        Reader reader(reply.data(), reply.size());
        const std::uint8_t kind = reader.byte();
        if (kind == 0) {
            EncodableValue value = reader.value(0);
            expectEnd(reader);
            return MethodResponse::success(std::move(value));
        }
        // Any kind byte other than 0 or 1 is rejected before anything more is read.
        if (kind != 1)
            return MethodResponse::invalidReply("unknown envelope " + std::to_string(kind));
        EncodableValue code = reader.value(0);
        EncodableValue message = reader.value(0);
        EncodableValue details = reader.value(0);
        // Some senders append a stack trace (text or null); it is read and dropped.
        if (!reader.atEnd()) {
            EncodableValue trace = reader.value(0);
            if (!trace.isNull() && !trace.getIf<std::string>()) {
                return MethodResponse::invalidReply("malformed error envelope");
            }
        }
        expectEnd(reader);
        const std::string* codeText = code.getIf<std::string>();
        const std::string* messageText = message.getIf<std::string>();
        // The code must be a string and the message a string or null. The details may be any
        // value.
        if (!codeText || (!messageText && !message.isNull())) {
            return MethodResponse::invalidReply("malformed error envelope");
        }
        return MethodResponse::failure(MethodError{
            *codeText, messageText ? std::optional<std::string>(*messageText) : std::nullopt,
            std::move(details)});
    } catch (const CodecError& error) {
        // Every CodecError raised while reading becomes invalidReply carrying the error's text.
        return MethodResponse::invalidReply(error.what());
    }
}

std::string MethodResponse::describe() const {
    switch (kind) {
        case Kind::success:
            return "success " + toDebugString(value);
        case Kind::error: {
            std::string text = "error " + error.code;
            if (error.message) text += ": " + *error.message;
            if (!error.details.isNull()) text += " (" + toDebugString(error.details) + ")";
            return text;
        }
        case Kind::notImplemented:
            return "not implemented";
        case Kind::noHandler:
            return "no handler on the channel";
        case Kind::invalidReply:
            return "invalid reply: " + error.message.value_or(std::string());
    }
    // Reached only for a kind outside the enumerators.
    return {};
}

}  // namespace kestova::channel
