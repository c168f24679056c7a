#include "links/json_text.h"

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
