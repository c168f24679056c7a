#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestova {

// The one class that knows the local store's keys and encodings.
class LocalDataSource {
public:
    static inline const QString subscriptionJsonKey = QStringLiteral("subscription_json");
    static inline const QString selectedServerHostKey = QStringLiteral("selected_server_host");
    static inline const QString routingGeoCategoriesKey = QStringLiteral("routing_geo_categories");
    static inline const QString ipv6SupportStatusKey = QStringLiteral("ipv6_support_status");
    static inline const QString ipv6ResetVersionKey = QStringLiteral("ipv6_reset_version");
    static inline const QString appearanceThemeKey = QStringLiteral("appearance_theme");
    static inline const QString appearanceTextScaleKey = QStringLiteral("appearance_text_scale");
    static inline const QString appearanceScrollIndicatorKey =
        QStringLiteral("appearance_scroll_indicator");
    static inline const QString appLanguageKey = QStringLiteral("app_language");
    static inline const QString connectionHistoryJsonKey =
        QStringLiteral("connection_history_json");
    static inline const QString onboardingCompletedKey = QStringLiteral("onboarding_completed");

    static QStringList defaultRoutingCategories() {
        return {QStringLiteral("russian"), QStringLiteral("banks")};
    }

    QCoro::Task<std::optional<QString>> getSubscriptionJson();
    QCoro::Task<> setSubscriptionJson(QString json);
    // Also forgets the server choice, so "Fastest" is selected again.
    QCoro::Task<> removeSubscriptionJson();

    QCoro::Task<std::optional<QString>> getSelectedServerHost();
    QCoro::Task<> setSelectedServerHost(std::optional<QString> id);

    QCoro::Task<QStringList> getRoutingCategories();
    QCoro::Task<> setRoutingCategories(QStringList categories);

    QCoro::Task<bool> getIpv6SupportStatus();
    QCoro::Task<> setIpv6SupportStatus(bool enabled);

    QCoro::Task<std::optional<QString>> getAppearanceTheme();
    QCoro::Task<std::optional<QString>> getAppearanceTextScale();
    QCoro::Task<bool> getAppearanceScrollIndicator();
    QCoro::Task<std::optional<QString>> getAppLanguage();

    QCoro::Task<std::optional<QString>> getConnectionHistoryJson();
    QCoro::Task<> setConnectionHistoryJson(QString json);

    // The IPv6 switch falls back to off once per new version + build; the step runs once per
    // process. Tests call this to simulate a new process.
    static void resetIpv6StepForNewProcess();

private:
    QCoro::Task<> ensureIpv6Reset();
};

}  // namespace kestova
