#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace kestova {

// The promotional key button as the vendor configures it ("ad_config_key"). "show" is
// required; the titles and links are optional texts.
struct AdConfig {
    bool show = false;
    std::optional<QString> titleRu;
    std::optional<QString> titleEn;
    std::optional<QString> linkRu;
    std::optional<QString> linkEn;

    // Throws std::invalid_argument when `object` is not an object, "show" is missing or not a
    // boolean, or a title or link is not a text.
    static AdConfig fromJson(const nlohmann::json& object);
    // The same from JSON text; also throws when the text is not JSON.
    static AdConfig fromJsonText(const QString& text);

    // The button title in the wanted language, trimmed; the localized "Get a key" when blank.
    QString title(bool russian) const;
    // The target address in the wanted language, trimmed; defaultLink() when blank.
    QString link(bool russian) const;
    // Where the button leads without a configured link: the maker's web pages.
    static QString defaultLink();

    bool operator==(const AdConfig&) const = default;
};

}  // namespace kestova
