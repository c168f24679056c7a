/*
 * Turns the vendor's update JSON into an UpdateConfig, checking each member's type, and picks the
 * accept-button address for this platform. Both readText overloads use one lookup helper that
 * treats absent and null members alike. fromJsonText only parses the text and hands the result to
 * fromJson.
 */
#include "data/models/update_config.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace kestova {

namespace {

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    // Null counts as absent, so a member sent as null keeps the field's default instead of failing
    // the type check.
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

void readText(const nlohmann::json& object, const char* key, QString& target) {
    if (const nlohmann::json* value = member(object, key)) {
        // One wrongly typed member throws and abandons the whole object; no partial config comes
        // back.
        if (!value->is_string()) throw std::invalid_argument(std::string(key) + " is not a text");
        target = QString::fromStdString(value->get<std::string>());
    }
}

void readText(const nlohmann::json& object, const char* key, std::optional<QString>& target) {
    // The optional is set only for a present, non-null member. The inner readText still checks the
    // type, so a number here throws as it would for a plain field. An empty text yields an engaged
    // empty optional, which resolveStoreUrl passes over.
    if (member(object, key)) {
        QString text;
        readText(object, key, text);
        target = text;
    }
}

}  // namespace

UpdateConfig UpdateConfig::fromJson(const nlohmann::json& object) {
    if (!object.is_object())
        throw std::invalid_argument("update configuration is not a JSON object");
    UpdateConfig config;
    if (const nlohmann::json* mandatory = member(object, "is_mandatory")) {
        if (!mandatory->is_boolean()) throw std::invalid_argument("is_mandatory is not a boolean");
        config.isMandatory = mandatory->get<bool>();
    }
    readText(object, "dialog_title", config.dialogTitle);
    readText(object, "accept_button_text", config.acceptButtonText);
    readText(object, "cancel_button_text", config.cancelButtonText);
    readText(object, "dialog_body_text", config.dialogBodyText);
    readText(object, "version", config.version);
    readText(object, "accept_button_url", config.acceptButtonUrl);
    readText(object, "accept_button_url_android", config.acceptButtonUrlAndroid);
    readText(object, "accept_button_url_ios", config.acceptButtonUrlIos);
    readText(object, "accept_button_url_macos", config.acceptButtonUrlMacos);
    readText(object, "accept_button_url_windows", config.acceptButtonUrlWindows);
    return config;
}

UpdateConfig UpdateConfig::fromJsonText(const QString& text) {
    const std::string utf8 = text.toStdString();
    // Malformed text makes nlohmann's parse throw its own parse_error, not std::invalid_argument.
    return fromJson(nlohmann::json::parse(utf8));
}

QString UpdateConfig::resolveStoreUrl() const {
    // The Windows address wins and the general one is the fallback; the other platforms' addresses
    // are never consulted here.
    if (acceptButtonUrlWindows && !acceptButtonUrlWindows->isEmpty())
        return *acceptButtonUrlWindows;
    if (acceptButtonUrl && !acceptButtonUrl->isEmpty()) return *acceptButtonUrl;
    return {};
}

}  // namespace kestova
