/*
 * Derives the home screen's current-server row from the selection and ping states in the service
 * registry. follow() recomputes the cached display and ping status at construction and whenever
 * either state changes, then emits changed. A language change only emits changed, because the
 * captions are translated on each read. The getters read the cache only.
 */
#include "presentation/home/current_server_model.h"

#include "core/di/service_registry.h"
#include "core/l10n/app_language.h"
#include "core/l10n/texts.h"

namespace kestova {

CurrentServerDisplay CurrentServerDisplay::of(const ServerSelectionState& state) {
    CurrentServerDisplay display;
    const std::optional<Server> picked = state.selectedServer();
    display.fastestMode = !picked.has_value();
    // With no pick the fastest target fills in, and it may be empty: fastestMode is then true with
    // no server, so caption() gives the current-server text and name() the fastest text.
    display.server = display.fastestMode ? state.fastestTarget() : picked;
    return display;
}

QString pingStatusName(PingStatus status) {
    switch (status) {
        case PingStatus::checking:
            return QStringLiteral("checking");
        case PingStatus::ok:
            return QStringLiteral("ok");
        case PingStatus::fail:
            return QStringLiteral("fail");
        case PingStatus::unknown:
            // unknown breaks out to the shared return below, which also catches any value outside
            // the listed cases.
            break;
    }
    return QStringLiteral("unknown");
}

CurrentServerModel::CurrentServerModel(QObject* parent) : QObject(parent) {
    auto& registry = ServiceRegistry::instance();
    if (auto selection = registry.tryGet<ServerSelectionBloc>()) {
        connect(selection.get(), &ServerSelectionBloc::stateChanged, this,
                &CurrentServerModel::follow);
    }
    if (auto ping = registry.tryGet<ServerPingCubit>()) {
        connect(ping.get(), &ServerPingCubit::stateChanged, this, &CurrentServerModel::follow);
    }
    connect(&AppLanguageScope::instance(), &AppLanguageScope::changed, this,
            &CurrentServerModel::changed);
    follow();
}

void CurrentServerModel::follow() {
    auto& registry = ServiceRegistry::instance();
    auto selection = registry.tryGet<ServerSelectionBloc>();
    m_display = selection ? CurrentServerDisplay::of(selection->state()) : CurrentServerDisplay{};
    // Ping is looked up only for a displayed server; otherwise it resets to unknown, so a row
    // without a server never keeps an earlier status.
    auto ping = m_display.server ? registry.tryGet<ServerPingCubit>() : nullptr;
    m_ping = ping ? ping->state().statusFor(m_display.server->id()) : PingStatus::unknown;
    emit changed();
}

QString CurrentServerModel::countryCode() const {
    return m_display.server ? m_display.server->countryCode() : QString();
}

QString CurrentServerModel::caption() const {
    return m_display.fastestCaption() ? S::fastest() : S::currentServer();
}

QString CurrentServerModel::name() const {
    return m_display.server ? m_display.server->name() : S::fastest();
}

QString CurrentServerModel::pingStatus() const {
    return pingStatusName(m_ping);
}

}  // namespace kestova
