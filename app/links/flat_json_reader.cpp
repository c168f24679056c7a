/*
 * Implements a single-pass reader for flat JSON objects and the name lookup that readJsonMembers
 * combines with it. next() walks the text with one cursor, m_pos, and its helpers scanString and
 * scanNumber only check the text and keep views into the input. Unescaping and UTF-8 decoding wait
 * until valueText() is asked for a value, so members nobody looks up cost only the scan. Strings
 * are scanned eight bytes per step with bit tests on 64-bit words. readJsonMembers drives next()
 * to its end, maps each key to a slot through JsonMemberNames, and on a nested value starts over
 * with a full JSON tree.
 */
#include "links/flat_json_reader.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <charconv>
#include <cstring>

#include "links/json_text.h"
#include "links/link_codec.h"

namespace kestova {

namespace {

// Either letter case is accepted; -1 lets hex4 reject anything that is not a hex digit.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The four hex digits at `at`, or -1.
int hex4(std::string_view text, size_t at) {
    // The four digits must lie wholly inside the text: in a 5-byte text only `at` of 0 or 1
    // passes.
    if (at + 4 > text.size()) return -1;
    int value = 0;
    for (size_t i = at; i < at + 4; ++i) {
        const int digit = hexDigit(text[i]);
        if (digit < 0) return -1;
        // Accumulates most significant digit first: "00e9" runs 0, 0, 14, 233.
        value = value * 16 + digit;
    }
    return value;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Tests on eight bytes at once, read as a little-endian word: the high bit of each byte that
// qualifies is set. A byte above one that qualifies may be marked too (a borrow), so only the
// lowest mark is exact, which is all the reader needs.
constexpr std::uint64_t lowBits = 0x0101010101010101u;
constexpr std::uint64_t highBits = 0x8080808080808080u;
// The lowest-mark rule relies on the first byte in memory being the least significant in the word.
static_assert(std::endian::native == std::endian::little);

// Subtracting `limit` from every byte sets a byte's high bit by wrap-around only when it was below
// `limit`, and `& ~word` drops bytes that already had it set. E.g. with limit 0x20: byte 0x0A
// becomes 0xEA and is marked, 0x41 becomes 0x21 and is not, and 0xC3 is removed by ~word.
std::uint64_t bytesBelow(std::uint64_t word, unsigned char limit) {  // limit at most 0x80
    return (word - lowBits * limit) & ~word & highBits;
}

std::uint64_t bytesEqual(std::uint64_t word, unsigned char value) {
    // XOR turns each byte equal to `value` into zero, and zero is the only byte below 1.
    return bytesBelow(word ^ (lowBits * value), 1);
}

// Writes the code point as one to four UTF-8 bytes by its range, e.g. U+00E9 gives 0xC0|3 and
// 0x80|0x29, that is 0xC3 0xA9.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// The content of a string the reader has already checked, with its escapes resolved.
std::string unescape(std::string_view content) {
    std::string out;
    // Never grows: every escape is at least as long as what it produces (two bytes to one, six to
    // at most three, twelve to four).
    out.reserve(content.size());
    for (size_t i = 0; i < content.size(); ++i) {
        const char c = content[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        // Reads past the backslash without a bound check; this relies on scanString having
        // accepted the content, which guarantees a complete escape after every backslash.
        switch (content[++i]) {
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                char32_t cp = char32_t(hex4(content, i + 1));
                // Leaves `i` on the last hex digit, so the loop's ++i steps past the escape.
                i += 4;
                if (cp >= 0xD800 && cp <= 0xDBFF) {  // checked: a low surrogate follows
                    const auto low = char32_t(hex4(content, i + 3));
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    i += 6;
                }
                appendUtf8(out, cp);
                break;
            }
            // The remaining escapes stand for the character itself.
            default:  // '"', '\\', '/'
                out += content[i];
                break;
        }
    }
    return out;
}

QString fromUtf8(std::string_view text) {
    return codec::decodeUtf8(QByteArrayView(text.data(), qsizetype(text.size())));
}

}  // namespace

FlatJsonReader::FlatJsonReader(std::string_view json) : m_json(json) {}

// Records why the reading stopped and returns false, so callers can `return fail(...)`; next()
// then returns false at once.
bool FlatJsonReader::fail(Status status) {
    m_status = status;
    return false;
}

// Only the four JSON blanks are skipped; other whitespace such as a vertical tab stays and makes
// the text malformed.
void FlatJsonReader::skipBlanks() {
    while (m_pos < m_json.size()) {
        const char c = m_json[m_pos];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
        ++m_pos;
    }
}

// Starts on the opening quote and, on success, leaves m_pos just past the closing one; `content`
// excludes the quotes and keeps escapes raw, and `escaped` tells valueText whether unescape is
// needed.
bool FlatJsonReader::scanString(std::string_view& content, bool& escaped) {
    const size_t n = m_json.size();
    size_t i = m_pos + 1;
    escaped = false;
    bool nonAscii = false;
    while (i < n) {
        // Eight bytes at a time while none of them ends the string, starts an escape or is a
        // control character (most texts: names, UUIDs, paths).
        if (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, m_json.data() + i, 8);
            const std::uint64_t special =
                bytesBelow(word, 0x20) | bytesEqual(word, '"') | bytesEqual(word, '\\');
            // The lowest marked byte is the first special one (bytes are read little-endian).
            const int plain = special ? std::countr_zero(special) / 8 : 8;
            const std::uint64_t plainBytes =
                plain == 8 ? ~std::uint64_t(0) : (std::uint64_t(1) << (8 * plain)) - 1;
            // Only the plain bytes are tested for the high bit; the special byte, if any, is
            // examined below.
            nonAscii = nonAscii || (word & highBits & plainBytes) != 0;
            i += size_t(plain);
            // Otherwise `i` now points at the special byte, which the code below handles.
            if (plain == 8) continue;
        }
        const auto c = static_cast<unsigned char>(m_json[i]);
        if (c == '"') {
            content = m_json.substr(m_pos + 1, i - m_pos - 1);
            m_pos = i + 1;
            // Kept for the caller to copy: a key's scan overwrites it too, so next() reads it
            // right after scanning the value.
            m_scannedAscii = !nonAscii;
            // Texts that are not UTF-8 are refused, as the JSON library refuses them.
            return !nonAscii || codec::isStrictUtf8(QByteArrayView(content.data(), content.size()));
        }
        if (c < 0x20) return false;  // control characters must be escaped
        if (c >= 0x80) nonAscii = true;
        if (c != '\\') {
            ++i;
            continue;
        }
        escaped = true;
        // A backslash as the last byte leaves the string without its closing quote.
        if (++i >= n) return false;
        switch (m_json[i]) {
            case '"':
            case '\\':
            case '/':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't':
                ++i;
                break;
            case 'u': {
                const int cp = hex4(m_json, i + 1);
                if (cp < 0) return false;
                // Moves past the 'u' and its four digits, onto the byte after the escape.
                i += 5;
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    // A high surrogate counts only as the first half of a pair.
                    if (i + 1 >= n || m_json[i] != '\\' || m_json[i + 1] != 'u') return false;
                    // A failed hex4 gives -1, so bad digits fall outside this range and are
                    // refused as well.
                    const int low = hex4(m_json, i + 2);
                    if (low < 0xDC00 || low > 0xDFFF) return false;
                    i += 6;
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    // A low surrogate without a high one before it is refused.
                    return false;
                }
                break;
            }
            default:
                return false;
        }
    }
    return false;  // no closing quote
}

// Follows the JSON number grammar: an optional minus, then a lone 0 or digits without a leading
// zero, an optional fraction and an optional exponent. For "01" only "0" is taken, and next() then
// finds '1' where a comma or brace must follow.
bool FlatJsonReader::scanNumber() {
    const size_t n = m_json.size();
    const size_t start = m_pos;
    size_t i = m_pos;
    // Indexing here is in range because next() checked m_pos < n before dispatching.
    const bool negative = m_json[i] == '-';
    if (negative) ++i;
    if (i >= n || !isDigit(m_json[i])) return false;
    if (m_json[i] == '0') {
        ++i;
    } else {
        while (i < n && isDigit(m_json[i])) ++i;
    }
    bool integer = true;
    if (i < n && m_json[i] == '.') {
        integer = false;
        if (++i >= n || !isDigit(m_json[i])) return false;
        while (i < n && isDigit(m_json[i])) ++i;
    }
    if (i < n && (m_json[i] == 'e' || m_json[i] == 'E')) {
        integer = false;
        if (++i < n && (m_json[i] == '+' || m_json[i] == '-')) ++i;
        if (i >= n || !isDigit(m_json[i])) return false;
        while (i < n && isDigit(m_json[i])) ++i;
    }
    m_value = m_json.substr(start, i - start);
    m_pos = i;
    // Clears any text left by an earlier number member, so valueText falls back to the token.
    m_numberText.reset();

    if (integer) {
        // A plain integer keeps its digits; only "-0" reads as 0.
        const char* first = m_value.data();
        const char* last = first + m_value.size();
        std::from_chars_result parsed;
        // The sign selects the type: "-9223372036854775808" fits an int64, and non-negative values
        // fit up to "18446744073709551615".
        if (negative) {
            std::int64_t v = 0;
            parsed = std::from_chars(first, last, v);
        } else {
            std::uint64_t v = 0;
            parsed = std::from_chars(first, last, v);
        }
        // Any parse error or leftover falls through, e.g. "18446744073709551616" is out of range
        // and is read by the library.
        if (parsed.ec == std::errc() && parsed.ptr == last) return true;
    }
    // Fractions, exponents and integers beyond 64 bits are floating point numbers to the JSON
    // library, which also refuses those that overflow; this rare case goes through it.
    try {
        // The token's text comes from the library's own value, so it matches what a tree parse of
        // the whole object would give.
        m_numberText = jsonValueText(nlohmann::ordered_json::parse(m_value));
    } catch (const nlohmann::ordered_json::exception&) {
        return false;
    }
    return true;
}

bool FlatJsonReader::finish() {
    // The JSON library takes a NUL byte after the object for the end of the text, as in a C
    // string; whatever follows it is not read.
    skipBlanks();
    // Returns false in both cases; only status() tells a clean end from trailing garbage.
    return fail(m_pos == m_json.size() || m_json[m_pos] == '\0' ? Status::end : Status::malformed);
}

bool FlatJsonReader::next() {
    // A reader that has ended, failed or met nesting stays stopped on every later call.
    if (m_status != Status::reading) return false;
    const size_t n = m_json.size();
    if (m_first) {
        m_first = false;
        // A UTF-8 byte order mark is skipped only at the very start.
        if (m_json.substr(0, 3) == "\xEF\xBB\xBF") m_pos = 3;
        skipBlanks();
        if (m_pos >= n || m_json[m_pos] != '{') return fail(Status::malformed);
        ++m_pos;
        skipBlanks();
        // "{}" ends at once with status end and no members.
        if (m_pos < n && m_json[m_pos] == '}') {
            ++m_pos;
            return finish();
        }
    } else {
        skipBlanks();
        if (m_pos < n && m_json[m_pos] == '}') {
            ++m_pos;
            return finish();
        }
        // After a member only a comma or the closing brace may follow; a trailing comma then fails
        // the key check below.
        if (m_pos >= n || m_json[m_pos] != ',') return fail(Status::malformed);
        ++m_pos;
        skipBlanks();
    }

    std::string_view keyContent;
    bool keyEscaped = false;
    if (m_pos >= n || m_json[m_pos] != '"' || !scanString(keyContent, keyEscaped)) {
        return fail(Status::malformed);
    }
    // Keys are unescaped at once because callers compare them; m_keyBuffer is reused, so key() is
    // valid only until the next call.
    if (keyEscaped) {
        m_keyBuffer = unescape(keyContent);
        m_key = m_keyBuffer;
    } else {
        m_key = keyContent;
    }
    skipBlanks();
    if (m_pos >= n || m_json[m_pos] != ':') return fail(Status::malformed);
    ++m_pos;
    skipBlanks();
    if (m_pos >= n) return fail(Status::malformed);

    // Demands the exact word, so "nul" fails; a longer word such as "truex" passes here and fails
    // at the next comma check.
    const auto literal = [&](std::string_view word, Kind kind) {
        if (m_json.substr(m_pos, word.size()) != word) return fail(Status::malformed);
        m_value = m_json.substr(m_pos, word.size());
        m_pos += word.size();
        m_kind = kind;
        return true;
    };
    switch (m_json[m_pos]) {
        case '"':
            m_kind = Kind::string;
            // m_value is a view into the input; unescaping is left to valueText.
            if (!scanString(m_value, m_valueEscaped)) return fail(Status::malformed);
            m_valueAscii = m_scannedAscii;
            return true;
        case 't':
            return literal("true", Kind::literal);
        case 'f':
            return literal("false", Kind::literal);
        case 'n':
            return literal("null", Kind::null);
        case '{':
        case '[':
            // Not treated as an error by readJsonMembers, which then reads the whole text through
            // a tree.
            return fail(Status::nested);
        default:
            m_kind = Kind::number;
            // Also reached for any other first character, e.g. 'x', which scanNumber refuses.
            return scanNumber() || fail(Status::malformed);
    }
}

std::optional<QString> FlatJsonReader::valueText() const {
    switch (m_kind) {
        case Kind::string:
            // Escaped strings are unescaped only now, when the value is asked for.
            if (m_valueEscaped) return fromUtf8(unescape(m_value));
            // ASCII (most values) is its own Latin-1: no UTF-8 decoding.
            if (m_valueAscii) {
                return QString::fromLatin1(m_value.data(), qsizetype(m_value.size()));
            }
            return fromUtf8(m_value);
        case Kind::number:
            if (m_numberText) return m_numberText;
            // "-0" is written as "0"; any other integer keeps its digits exactly as written.
            return m_value == "-0" ? QStringLiteral("0") : QString::fromLatin1(m_value);
        case Kind::literal:
            return QString::fromLatin1(m_value);
        case Kind::null:
            break;
    }
    return std::nullopt;
}

JsonMemberNames::JsonMemberNames(std::initializer_list<std::string_view> names) : m_names(names) {
    // Fewer than 32 names keep the table at most half full, so probing always reaches an empty
    // slot and every index + 1 fits in an int8_t.
    assert(m_names.size() < slotCount / 2);
    for (size_t i = 0; i < m_names.size(); ++i) {
        size_t slot = hash(m_names[i]);
        while (m_slots[slot] != 0) slot = (slot + 1) % slotCount;
        m_slots[slot] = std::int8_t(i + 1);
    }
}

size_t JsonMemberNames::hash(std::string_view name) {
    std::uint32_t h = 2166136261u;  // FNV-1a
    for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h % slotCount;
}

int JsonMemberNames::indexOf(std::string_view name) const {
    // The loop ends because the table always holds an empty slot, which means the name is absent.
    for (size_t slot = hash(name);; slot = (slot + 1) % slotCount) {
        const int entry = m_slots[slot];
        if (entry == 0) return -1;
        if (m_names[size_t(entry - 1)] == name) return entry - 1;
    }
}

std::optional<JsonMemberTexts> readJsonMembers(std::string_view json,
                                               const JsonMemberNames& names) {
    // One entry per name, all nullopt, as the span overload requires.
    JsonMemberTexts texts(size_t(names.size()));
    if (!readJsonMembers(json, names, texts)) return std::nullopt;
    return texts;
}

bool readJsonMembers(std::string_view json, const JsonMemberNames& names,
                     std::span<std::optional<QString>> texts) {
    assert(texts.size() == size_t(names.size()));
    FlatJsonReader reader(json);
    // A repeated key overwrites its slot, so the last value wins.
    while (reader.next()) {
        if (const int i = names.indexOf(reader.key()); i >= 0)
            texts[size_t(i)] = reader.valueText();
    }
    if (reader.status() == FlatJsonReader::Status::end) return true;
    // On malformed text `texts` may already hold values read before the fault.
    if (reader.status() != FlatJsonReader::Status::nested) return false;

    // Nested values: read through a tree (with its nesting limit) and written back as text.
    const auto parsed = parseExternalJson(json).value;
    if (!parsed || !parsed->is_object()) return false;
    // The flat pass may have filled members that stood before the nested value; they are cleared
    // so that only the tree's values count.
    std::fill(texts.begin(), texts.end(), std::nullopt);
    for (const auto& [key, value] : parsed->items()) {
        if (const int i = names.indexOf(key); i >= 0) texts[size_t(i)] = jsonValueText(value);
    }
    return true;
}

}  // namespace kestova
