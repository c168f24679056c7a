#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace kestova {

// The stored user settings that the language and appearance read before the first screen. The
// local store's settings repository answers them.
class AppSettingsSource {
public:
    virtual ~AppSettingsSource() = default;
    virtual QCoro::Task<std::optional<QString>> getAppLanguage() = 0;
    virtual QCoro::Task<std::optional<QString>> getAppearanceTheme() = 0;
    virtual QCoro::Task<std::optional<QString>> getAppearanceTextScale() = 0;
    virtual QCoro::Task<bool> getAppearanceScrollIndicator() = 0;
};

}  // namespace kestova
