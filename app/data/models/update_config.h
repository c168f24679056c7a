#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace kestova {

// What the vendor says about updates ("update_config_key"). Every member is optional; a member
// of the wrong JSON type makes the whole object unreadable.
struct UpdateConfig {
    bool isMandatory = false;
    QString dialogTitle = QStringLiteral("Необходимо обновиться");
    QString acceptButtonText = QStringLiteral("Обновить");
    QString cancelButtonText = QStringLiteral("Позже");
    QString dialogBodyText;
    QString version;  // the version the vendor requires
    std::optional<QString> acceptButtonUrl;
    std::optional<QString> acceptButtonUrlAndroid;
    std::optional<QString> acceptButtonUrlIos;
    std::optional<QString> acceptButtonUrlMacos;
    std::optional<QString> acceptButtonUrlWindows;

    // Reads a JSON object; missing and null members keep their defaults. Throws
    // std::invalid_argument when `object` is not an object or a member has the wrong type.
    static UpdateConfig fromJson(const nlohmann::json& object);
    // The same from JSON text; also throws when the text is not JSON.
    static UpdateConfig fromJsonText(const QString& text);

    // Where the accept button leads on this platform: the first non-empty of the Windows
    // address and the general one, else "".
    QString resolveStoreUrl() const;

    bool operator==(const UpdateConfig&) const = default;
};

}  // namespace kestova
