#pragma once

#include <QColor>
#include <QCoroTask>
#include <QObject>

#include <memory>

namespace kestova {

class AppSettingsSource;

enum class AppThemeId { system, aurora, terra };
enum class AppTextScale { small, normal, large };

// The factor that multiplies all text sizes.
double textScaleFactor(AppTextScale scale);

// The three process-wide appearance values. Setting a different value notifies; the same does not.
class AppearanceScope : public QObject {
    Q_OBJECT
public:
    static AppearanceScope& instance();

    static AppThemeId theme() { return instance().m_theme; }
    static AppTextScale textScale() { return instance().m_textScale; }
    static bool scrollIndicator() { return instance().m_scrollIndicator; }
    static void setTheme(AppThemeId value);
    static void setTextScale(AppTextScale value);
    static void setScrollIndicator(bool value);

signals:
    void themeChanged();
    void textScaleChanged();
    void scrollIndicatorChanged();

private:
    AppThemeId m_theme = AppThemeId::system;
    AppTextScale m_textScale = AppTextScale::normal;
    bool m_scrollIndicator = false;
};

// One colour per role.
struct AppPalette {
    QColor background;
    QColor backgroundVariant;  // cards, bars, chips
    QColor primary;
    QColor primaryBegin;
    QColor primaryEnd;
    QColor connectedGreen;
    QColor connectingYellow;
    QColor disconnectedRed;
    QColor secondaryGray;  // secondary text
    QColor separator;

    static const AppPalette& forTheme(AppThemeId theme);
    bool operator==(const AppPalette&) const = default;
};

// Colours of the current theme's palette.
class AppColors {
public:
    static const AppPalette& palette() { return AppPalette::forTheme(AppearanceScope::theme()); }
    static QColor background() { return palette().background; }
    static QColor backgroundVariant() { return palette().backgroundVariant; }
    static QColor primary() { return palette().primary; }
    static QColor primaryBegin() { return palette().primaryBegin; }
    static QColor primaryEnd() { return palette().primaryEnd; }
    static QColor connectedGreen() { return palette().connectedGreen; }
    static QColor connectingYellow() { return palette().connectingYellow; }
    static QColor disconnectedRed() { return palette().disconnectedRed; }
    static QColor secondaryGray() { return palette().secondaryGray; }
    static QColor separator() { return palette().separator; }
};

AppThemeId parseStoredTheme(const std::optional<QString>& stored);
AppTextScale parseStoredTextScale(const std::optional<QString>& stored);

class AppearanceService {
public:
    explicit AppearanceService(std::shared_ptr<AppSettingsSource> settings);
    // Reads theme, text scale and scroll indicator one after another, then sets all three.
    // A failed read sets nothing and reaches the caller.
    QCoro::Task<> load();

private:
    std::shared_ptr<AppSettingsSource> m_settings;
};

}  // namespace kestova
