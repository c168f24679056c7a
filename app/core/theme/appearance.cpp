/*
 * Holds the process-wide appearance values with their change signals, maps each theme to a fixed
 * palette and each text scale to a size factor, and loads stored settings into them.
 * AppearanceService::load reads three settings from its AppSettingsSource and turns the stored
 * texts into enum values. It then passes them through the AppearanceScope setters, which emit a
 * signal only when a value really changes.
 */
#include "core/theme/appearance.h"

#include "core/platform/app_settings_source.h"

namespace kestova {

double textScaleFactor(AppTextScale scale) {
    switch (scale) {
        case AppTextScale::small:
            return 0.9;
        case AppTextScale::normal:
            return 1.0;
        case AppTextScale::large:
            return 1.15;
    }
    // Reached only by a value outside the enum, such as one cast from an integer, which then gets
    // the factor 1.0.
    return 1.0;
}

AppearanceScope& AppearanceScope::instance() {
    // Allocated and never deleted, so it is never destroyed, even at static teardown, and
    // references to it stay valid.
    static AppearanceScope* scope = new AppearanceScope();  // lives for the whole process
    return *scope;
}

void AppearanceScope::setTheme(AppThemeId value) {
    // Comparing first means that setting the current theme again emits nothing.
    if (instance().m_theme == value) return;
    instance().m_theme = value;
    emit instance().themeChanged();
}

void AppearanceScope::setTextScale(AppTextScale value) {
    if (instance().m_textScale == value) return;
    instance().m_textScale = value;
    emit instance().textScaleChanged();
}

void AppearanceScope::setScrollIndicator(bool value) {
    if (instance().m_scrollIndicator == value) return;
    instance().m_scrollIndicator = value;
    emit instance().scrollIndicatorChanged();
}

const AppPalette& AppPalette::forTheme(AppThemeId theme) {
    static const AppPalette system{QColor::fromRgba(0xFF200F30), QColor::fromRgba(0xFF382445),
                                   QColor::fromRgba(0xFF9E26DD), QColor::fromRgba(0xFFFD2EB1),
                                   QColor::fromRgba(0xFF7F01FF), QColor::fromRgba(0xFF14AE5C),
                                   QColor::fromRgba(0xFFF7D459), QColor::fromRgba(0xFFFF4D4D),
                                   QColor::fromRgba(0xFF7C7F90), QColor::fromRgba(0x1FFFFFFF)};
    static const AppPalette aurora{QColor::fromRgba(0xFF0B1A24), QColor::fromRgba(0xFF142C39),
                                   QColor::fromRgba(0xFF17A2D6), QColor::fromRgba(0xFF3DDC97),
                                   QColor::fromRgba(0xFF1D7FE0), QColor::fromRgba(0xFF3DDC97),
                                   QColor::fromRgba(0xFFFFD166), QColor::fromRgba(0xFFFF6B6B),
                                   QColor::fromRgba(0xFF7B93A1), QColor::fromRgba(0x24B4E1FF)};
    static const AppPalette terra{QColor::fromRgba(0xFF1E1412), QColor::fromRgba(0xFF33211C),
                                  QColor::fromRgba(0xFFE0673A), QColor::fromRgba(0xFFFFB347),
                                  QColor::fromRgba(0xFFD4452C), QColor::fromRgba(0xFF8FBF6A),
                                  QColor::fromRgba(0xFFE8C257), QColor::fromRgba(0xFFE04B3C),
                                  QColor::fromRgba(0xFFA08A80), QColor::fromRgba(0x24FFDEC8)};
    // Any theme without its own case, the system theme included, gets the system palette.
    switch (theme) {
        case AppThemeId::aurora:
            return aurora;
        case AppThemeId::terra:
            return terra;
        case AppThemeId::system:
            break;
    }
    return system;
}

// Anything but exactly "aurora" or "terra" reads as the system theme, including an absent value,
// other letter case or a stray blank.
AppThemeId parseStoredTheme(const std::optional<QString>& stored) {
    if (stored == QStringLiteral("aurora")) return AppThemeId::aurora;
    if (stored == QStringLiteral("terra")) return AppThemeId::terra;
    return AppThemeId::system;
}

// Likewise, an unknown or absent scale reads as normal, so a damaged setting never makes the load
// fail.
AppTextScale parseStoredTextScale(const std::optional<QString>& stored) {
    if (stored == QStringLiteral("small")) return AppTextScale::small;
    if (stored == QStringLiteral("large")) return AppTextScale::large;
    return AppTextScale::normal;
}

AppearanceService::AppearanceService(std::shared_ptr<AppSettingsSource> settings)
    : m_settings(std::move(settings)) {}

QCoro::Task<> AppearanceService::load() {
    const std::optional<QString> theme = co_await m_settings->getAppearanceTheme();
    const std::optional<QString> scale = co_await m_settings->getAppearanceTextScale();
    const bool scrollIndicator = co_await m_settings->getAppearanceScrollIndicator();
    // The setters run only after all three reads succeed, so a read that throws leaves every value
    // as it was.
    AppearanceScope::setTheme(parseStoredTheme(theme));
    AppearanceScope::setTextScale(parseStoredTextScale(scale));
    AppearanceScope::setScrollIndicator(scrollIndicator);
}

}  // namespace kestova
