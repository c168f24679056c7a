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
