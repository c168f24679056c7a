/*
 * Reads the vendor's ad configuration from JSON, requiring a boolean "show" and rejecting titles
 * or links that are not texts. It then serves the title and link for the wanted language, falling
 * back to defaults when the configured text is absent or blank.
 */
#include "data/models/ad_config.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

#include "core/build_settings.h"
#include "core/l10n/texts.h"

namespace kestova {

namespace {

std::optional<QString> optionalText(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    // Only an absent key means "not set"; a present null or number throws, so fromJson rejects the
    // whole object.
    if (it == object.end()) return std::nullopt;
    if (!it->is_string()) throw std::invalid_argument(std::string(key) + " is not a text");
    return QString::fromStdString(it->get<std::string>());
}

QString trimmedOr(const std::optional<QString>& text, const QString& fallback) {
    const QString trimmed = text ? text->trimmed() : QString();
    // A whitespace-only text falls back too, so a title of " " shows the localized default.
    return trimmed.isEmpty() ? fallback : trimmed;
}

}  // namespace

AdConfig AdConfig::fromJson(const nlohmann::json& object) {
    if (!object.is_object()) throw std::invalid_argument("ad configuration is not a JSON object");
    const auto show = object.find("show");
    if (show == object.end() || !show->is_boolean()) {
        throw std::invalid_argument("show is missing or not a boolean");
    }
    AdConfig config;
    config.show = show->get<bool>();
    config.titleRu = optionalText(object, "title_ru");
    config.titleEn = optionalText(object, "title_en");
    config.linkRu = optionalText(object, "link_ru");
    config.linkEn = optionalText(object, "link_en");
    return config;
}

AdConfig AdConfig::fromJsonText(const QString& text) {
    const std::string utf8 = text.toStdString();
    // Text that is not JSON raises nlohmann's parse_error from here, not std::invalid_argument.
    return fromJson(nlohmann::json::parse(utf8));
}

QString AdConfig::title(bool russian) const {
    return trimmedOr(russian ? titleRu : titleEn, S::getKeyAd());
}

QString AdConfig::link(bool russian) const {
    return trimmedOr(russian ? linkRu : linkEn, defaultLink());
}

QString AdConfig::defaultLink() {
    return settings::websiteUrl();
}

}  // namespace kestova
