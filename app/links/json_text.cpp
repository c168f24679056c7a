#include "links/json_text.h"

#include <QStringEncoder>

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_map>

#include "links/flat_json_reader.h"
#include "links/link_codec.h"

namespace kestova {

namespace {

// Deepest nesting of objects and arrays outside strings; stops counting past the limit.
bool nestingWithinLimit(std::string_view text) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxJsonDepth) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

}  // namespace

nlohmann::ordered_json jsonText(QStringView text) {
    // One allocation: UTF-16 straight into the std::string the JSON value owns.
    QStringEncoder encoder(QStringEncoder::Utf8);
    std::string utf8(size_t(encoder.requiredSpace(text.size())), '\0');
    char* end = encoder.appendToBuffer(utf8.data(), text);
    utf8.resize(size_t(end - utf8.data()));
    return nlohmann::ordered_json(std::move(utf8));
}

namespace {

// Appends the units (ASCII characters or UTF-8 bytes) as the content of a JSON string. Most
// units are copied as they are, through a pointer into room made for all of them.
template <typename Unit>
void appendEscaped(std::string& out, const Unit* units, qsizetype size) {
    static constexpr char hex[] = "0123456789abcdef";
    size_t length = out.size();
    out.resize(length + size_t(size));
    for (qsizetype i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(units[i]);
        if (c >= 0x20 && c != '"' && c != '\\') {
            out[length++] = char(c);
            continue;
        }
        char escape[7] = {'\\', 0, 0, 0, 0, 0, 0};
        switch (c) {
            case '"':
            case '\\':
                escape[1] = char(c);
                break;
            case '\b':
                escape[1] = 'b';
                break;
            case '\f':
                escape[1] = 'f';
                break;
            case '\n':
                escape[1] = 'n';
                break;
            case '\r':
                escape[1] = 'r';
                break;
            case '\t':
                escape[1] = 't';
                break;
            default:
                escape[1] = 'u';
                escape[2] = '0';
                escape[3] = '0';
                escape[4] = hex[c >> 4];
                escape[5] = hex[c & 0xF];
                break;
        }
        const size_t extra = std::char_traits<char>::length(escape);
        out.resize(out.size() + extra - 1);  // the unit itself had its room
        out.replace(length, extra, escape, extra);
        length += extra;
    }
}

}  // namespace

void appendJsonString(std::string& out, QStringView text) {
    // Most texts are printable ASCII without quotes or backslashes: those are copied unit by unit
    // into room made for them and the closing quote, with one range test per unit.
    const size_t start = out.size();
    out.resize(start + 2 + size_t(text.size()));
    char* cursor = out.data() + start;
    *cursor++ = '"';
    const char16_t* units = text.utf16();
    qsizetype plain = 0;
    // Four units at a time, read as a little-endian word of 16-bit lanes: one test finds a unit
    // from 0x80 on, one below 0x20 (exact once all lanes are below 0x80), and one each for quote
    // and backslash.
    static_assert(std::endian::native == std::endian::little);
    constexpr quint64 lanes = 0x0001000100010001u;
    constexpr quint64 laneHigh = 0x8000800080008000u;
    const auto anyBelow = [](quint64 word, quint64 limit) {
        return ((word - lanes * limit) & ~word & laneHigh) != 0;
    };
    for (; plain + 4 <= text.size(); plain += 4) {
        quint64 word;
        std::memcpy(&word, units + plain, sizeof word);
        if ((word & 0xFF80FF80FF80FF80u) != 0 || anyBelow(word, 0x20) ||
            anyBelow(word ^ (lanes * '"'), 1) || anyBelow(word ^ (lanes * '\\'), 1)) {
            break;
        }
        const quint32 bytes = quint32(word & 0xFF) | quint32((word >> 8) & 0xFF00) |
                              quint32((word >> 16) & 0xFF0000) | quint32((word >> 24) & 0xFF000000);
        std::memcpy(cursor, &bytes, sizeof bytes);
        cursor += 4;
    }
    for (; plain < text.size(); ++plain) {
        const char16_t u = units[plain];
        if (char16_t(u - 0x20) >= 0x60 || u == '"' || u == '\\') break;
        *cursor++ = char(u);
    }
    if (plain == text.size()) {
        *cursor = '"';
        return;
    }
    out.resize(start + 1 + size_t(plain));
    const QStringView rest = text.sliced(plain);
    const bool ascii =
        std::all_of(rest.begin(), rest.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) {
        appendEscaped(out, rest.utf16(), rest.size());
    } else {
        // Not split before a unit of a surrogate pair: the plain part holds only ASCII.
        const QByteArray utf8 = rest.toUtf8();
        appendEscaped(out, utf8.constData(), utf8.size());
    }
    out += '"';
}

QString writeJson(const nlohmann::ordered_json& value, int indent) {
    return QString::fromStdString(
        value.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

JsonParseResult parseExternalJson(std::string_view text) {
    if (!nestingWithinLimit(text)) {
        return {std::nullopt, QStringLiteral("nesting deeper than %1 levels").arg(maxJsonDepth)};
    }
    try {
        return {nlohmann::ordered_json::parse(text), {}};
    } catch (const nlohmann::ordered_json::exception& e) {
        return {std::nullopt, QString::fromUtf8(e.what())};
    }
}

std::optional<QString> jsonValueText(const nlohmann::ordered_json& value) {
    if (value.is_null()) return std::nullopt;
    if (value.is_string()) return codec::decodeUtf8(value.get_ref<const std::string&>());
    return QString::fromStdString(
        value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

}  // namespace kestova

namespace kestova {

std::optional<JsonFields> readJsonObjectFields(std::string_view json) {
    JsonFields fields;
    // A payload has a dozen members, searched faster in a row than through a hash; past that
    // the keys go into an index, so a payload of thousands of keys stays linear.
    constexpr size_t scannedKeys = 16;
    std::unordered_map<std::string, size_t> index;
    FlatJsonReader reader(json);
    while (reader.next()) {
        const std::string_view key = reader.key();
        std::optional<size_t> seen;
        if (fields.size() <= scannedKeys) {
            const auto found = std::find_if(fields.begin(), fields.end(),
                                            [&](const auto& field) { return field.first == key; });
            if (found != fields.end()) seen = size_t(found - fields.begin());
        } else {
            if (index.empty()) {
                for (size_t i = 0; i < fields.size(); ++i) index.emplace(fields[i].first, i);
            }
            if (const auto found = index.find(std::string(key)); found != index.end())
                seen = found->second;
        }
        if (seen) {
            fields[*seen].second = reader.valueText();
        } else {
            fields.emplace_back(std::string(key), reader.valueText());
            if (!index.empty()) index.emplace(fields.back().first, fields.size() - 1);
        }
    }
    if (reader.status() == FlatJsonReader::Status::end) return fields;
    if (reader.status() != FlatJsonReader::Status::nested) return std::nullopt;
    // Nested values: read through a tree (with its nesting limit) and write them back as text.
    const auto parsed = parseExternalJson(json).value;
    if (!parsed || !parsed->is_object()) return std::nullopt;
    fields.clear();
    for (const auto& [key, value] : parsed->items()) fields.emplace_back(key, jsonValueText(value));
    return fields;
}

const std::optional<QString>* findField(const JsonFields& fields, std::string_view key) {
    for (const auto& [k, v] : fields) {
        if (k == key) return &v;
    }
    return nullptr;
}

}  // namespace kestova
