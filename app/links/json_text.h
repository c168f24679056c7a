#pragma once

#include <QString>
#include <QStringView>

#include <nlohmann/json.hpp>

#include <optional>

namespace kestova {

// QString ↔ JSON text values. An absent text is JSON null, the links subsystem's "absent".
inline nlohmann::ordered_json jsonText(QStringView text) {
    return text.toUtf8().toStdString();
}
inline nlohmann::ordered_json jsonText(const QString& text) {
    return jsonText(QStringView(text));
}
inline nlohmann::ordered_json jsonText(const std::optional<QString>& text) {
    return text ? jsonText(QStringView(*text)) : nlohmann::ordered_json(nullptr);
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

// A JSON value as text: a string as it is, a number in its shortest JSON form (so 443 gives
// "443" and 443.0 gives "443.0"), true/false, other values as compact JSON; null gives nullopt.
std::optional<QString> jsonValueText(const nlohmann::ordered_json& value);

}  // namespace kestova
