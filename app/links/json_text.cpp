#include "links/json_text.h"

#include <QStringEncoder>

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

void appendJsonString(std::string& out, QStringView text) {
    static constexpr char hex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    out += '"';
    qsizetype run = 0;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(utf8.constData() + run, size_t(i - run));
        run = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
                break;
        }
    }
    out.append(utf8.constData() + run, size_t(utf8.size() - run));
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
    if (value.is_string()) return QString::fromStdString(value.get_ref<const std::string&>());
    return QString::fromStdString(
        value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

}  // namespace kestova

namespace kestova {

namespace {

// Collects the members of a flat top-level object; gives up (returns false) at the first
// nested object or list, which the caller then reads through a JSON tree.
class FlatObjectReader : public nlohmann::json_sax<nlohmann::ordered_json> {
public:
    using Json = nlohmann::ordered_json;

    JsonFields fields;
    bool nested = false;

    bool null() override { return value(std::nullopt); }
    bool boolean(bool v) override { return value(QString::fromLatin1(v ? "true" : "false")); }
    bool number_integer(Json::number_integer_t v) override { return value(QString::number(v)); }
    bool number_unsigned(Json::number_unsigned_t v) override { return value(QString::number(v)); }
    bool number_float(Json::number_float_t v, const Json::string_t&) override {
        return value(jsonValueText(Json(v)));
    }
    bool string(Json::string_t& v) override {
        return value(QString::fromUtf8(v.data(), qsizetype(v.size())));
    }
    bool binary(Json::binary_t&) override { return false; }
    bool start_object(std::size_t) override {
        if (m_depth++ == 0) return true;
        nested = true;
        return false;
    }
    bool end_object() override {
        --m_depth;
        return true;
    }
    bool start_array(std::size_t) override {
        nested = true;  // at the top: not an object; inside: nested
        return false;
    }
    bool end_array() override { return false; }
    bool key(Json::string_t& key) override {
        m_key = std::move(key);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    bool value(std::optional<QString> text) {
        if (m_depth == 0) return false;  // a scalar document is not an object
        for (auto& [k, v] : fields) {
            if (k == m_key) {
                v = std::move(text);
                return true;
            }
        }
        fields.emplace_back(std::move(m_key), std::move(text));
        return true;
    }

    int m_depth = 0;
    std::string m_key;
};

}  // namespace

std::optional<JsonFields> readJsonObjectFields(std::string_view json) {
    FlatObjectReader reader;
    if (nlohmann::ordered_json::sax_parse(json, &reader)) return std::move(reader.fields);
    if (!reader.nested) return std::nullopt;
    // Nested values: read through a tree (with its nesting limit) and write them back as text.
    const auto parsed = parseExternalJson(json).value;
    if (!parsed || !parsed->is_object()) return std::nullopt;
    JsonFields fields;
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
