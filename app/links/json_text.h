#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestova {

// QString ↔ JSON text values. An absent text is JSON null, the links subsystem's "absent".
nlohmann::ordered_json jsonText(QStringView text);
inline nlohmann::ordered_json jsonText(const QString& text) {
    return jsonText(QStringView(text));
}
inline nlohmann::ordered_json jsonText(const std::optional<QString>& text) {
    return text ? jsonText(QStringView(*text)) : nlohmann::ordered_json(nullptr);
}

// Builds a JSON object member by member. Profiles are built on every connect and probe, and
// nlohmann's initializer lists build each member as a temporary array first; this appends
// directly. Keys must be distinct (they are fixed names in the code).
class JsonObject {
public:
    explicit JsonObject(size_t capacity) { members().reserve(capacity); }

    JsonObject& add(const char* key, nlohmann::ordered_json value) {
        members().emplace_back(key, std::move(value));
        return *this;
    }
    nlohmann::ordered_json take() { return std::move(m_json); }

private:
    nlohmann::ordered_json::object_t::Container& members() {
        return m_json.get_ref<nlohmann::ordered_json::object_t&>();
    }

    nlohmann::ordered_json m_json = nlohmann::ordered_json::object();
};

// JSON text as the client writes it: `indent` spaces per level (-1: compact), ": " after keys in
// the indented form, non-ASCII kept as UTF-8, never throwing on a text that is not UTF-8.
QString writeJson(const nlohmann::ordered_json& value, int indent = -1);

// Appends the text as a JSON string, escaped as nlohmann writes it: '"', '\\' and control
// characters escaped, everything else as UTF-8.
void appendJsonString(std::string& out, QStringView text);

// A one-element JSON list.
inline nlohmann::ordered_json jsonList(nlohmann::ordered_json element) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    list.get_ref<nlohmann::ordered_json::array_t&>().push_back(std::move(element));
    return list;
}

}  // namespace kestova

namespace kestova {

// JSON that comes from outside (links, subscription fields, command-line arguments) is parsed
// with a nesting limit: copying and dumping a nlohmann value recurse once per level, so an
// absurdly deep document could otherwise exhaust the stack.
inline constexpr int maxJsonDepth = 100;

struct JsonParseResult {
    std::optional<nlohmann::ordered_json> value;  // nullopt on failure
    QString error;                                // the parser's message on failure
};

JsonParseResult parseExternalJson(std::string_view text);

// The members of a JSON object as texts (jsonValueText), for the vmess link payload whose members
// are read one by one; a repeated key keeps its last value. nullopt when the text is not a JSON
// object (or is nested deeper than maxJsonDepth). Flat objects are read without building a
// JSON tree, as the catalog reads every stored vmess link on each refresh.
using JsonFields = std::vector<std::pair<std::string, std::optional<QString>>>;
std::optional<JsonFields> readJsonObjectFields(std::string_view json);
const std::optional<QString>* findField(const JsonFields& fields, std::string_view key);

// A JSON value as text: a string as it is, a number in its shortest JSON form (so 443 gives
// "443" and 443.0 gives "443.0"), true/false, other values as compact JSON; null gives nullopt.
std::optional<QString> jsonValueText(const nlohmann::ordered_json& value);

}  // namespace kestova
