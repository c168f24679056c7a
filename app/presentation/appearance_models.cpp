/*
 * Exposes the appearance scope's palette and theme settings to QML as two singletons, relaying the
 * scope's change signals so bound properties re-read. Colour getters forward to AppColors, except
 * the two disabled colours, which are built from secondaryGray with a fixed alpha. The theme model
 * resolves its three font families on first read, caches them, and drops the cache when the
 * application's font database changes.
 */
#include "presentation/appearance_models.h"

#include <QFontDatabase>
#include <QGuiApplication>

#include "core/theme/appearance.h"

namespace kestova {

namespace {
// The fallback is returned as given, without checking that it is installed.
QString installedOr(const QString& family, const QString& fallback) {
    return QFontDatabase::hasFamily(family) ? family : fallback;
}
}  // namespace

// One connection serves every colour, because all of them share the `changed` notifier; onSurface
// is CONSTANT and is not re-read.
AppColorsModel::AppColorsModel(QObject* parent) : QObject(parent) {
    connect(&AppearanceScope::instance(), &AppearanceScope::themeChanged, this,
            &AppColorsModel::changed);
}

QColor AppColorsModel::background() const {
    return AppColors::background();
}
QColor AppColorsModel::backgroundVariant() const {
    return AppColors::backgroundVariant();
}
QColor AppColorsModel::primary() const {
    return AppColors::primary();
}
QColor AppColorsModel::primaryBegin() const {
    return AppColors::primaryBegin();
}
QColor AppColorsModel::primaryEnd() const {
    return AppColors::primaryEnd();
}
QColor AppColorsModel::connectedGreen() const {
    return AppColors::connectedGreen();
}
QColor AppColorsModel::connectingYellow() const {
    return AppColors::connectingYellow();
}
QColor AppColorsModel::disconnectedRed() const {
    return AppColors::disconnectedRed();
}
QColor AppColorsModel::secondaryGray() const {
    return AppColors::secondaryGray();
}
QColor AppColorsModel::separator() const {
    return AppColors::separator();
}
QColor AppColorsModel::disabledFill() const {
    // Built on each read, so a theme switch carries the new grey through: secondaryGray at 30 %
    // alpha for the fill, 80 % for the foreground.
    QColor grey = AppColors::secondaryGray();
    grey.setAlphaF(0.3f);
    return grey;
}
QColor AppColorsModel::disabledForeground() const {
    QColor grey = AppColors::secondaryGray();
    grey.setAlphaF(0.8f);
    return grey;
}

AppThemeModel::AppThemeModel(QObject* parent) : QObject(parent) {
    auto& scope = AppearanceScope::instance();
    connect(&scope, &AppearanceScope::themeChanged, this, &AppThemeModel::themeChanged);
    connect(&scope, &AppearanceScope::textScaleChanged, this, &AppThemeModel::textScaleChanged);
    connect(&scope, &AppearanceScope::scrollIndicatorChanged, this,
            &AppThemeModel::scrollIndicatorChanged);
    // qGuiApp is null without a QGuiApplication; then the cache is never cleared and keeps its
    // first answer.
    if (qGuiApp) {
        connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, this,
                [this] { m_families.reset(); });
    }
}

int AppThemeModel::themeId() const {
    return static_cast<int>(AppearanceScope::theme());
}
double AppThemeModel::textScale() const {
    return textScaleFactor(AppearanceScope::textScale());
}
bool AppThemeModel::scrollIndicator() const {
    return AppearanceScope::scrollIndicator();
}

const AppThemeModel::Families& AppThemeModel::families() const {
    // The brand face falls back to whatever `general` resolved to, so it may itself be the system
    // font. The properties are CONSTANT, so after a reset only fresh reads see new families.
    if (!m_families) {
        Families found;
        found.general = installedOr(QStringLiteral("Montserrat"),
                                    QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
        found.brand = installedOr(QStringLiteral("MuseoModerno"), found.general);
        found.mono = installedOr(QStringLiteral("Menlo"),
                                 QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
        m_families = std::move(found);
    }
    return *m_families;
}

QString AppThemeModel::fontFamily() const {
    return families().general;
}

QString AppThemeModel::brandFontFamily() const {
    return families().brand;
}

QString AppThemeModel::monoFontFamily() const {
    return families().mono;
}

}  // namespace kestova
