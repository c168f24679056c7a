/*
 * Backs the settings screen. It loads the stored IPv6 setting, writes changes back through
 * VpnRepository and keeps a version label that is read again whenever the language changes. Each
 * of these runs in a detached coroutine that holds a QPointer and drops its result if the object
 * is gone.
 */
#include "presentation/pages/settings_view_model.h"

#include <QPointer>

#include "core/async/async.h"
#include "core/build_settings.h"
#include "core/di/service_registry.h"
#include "core/l10n/app_language.h"
#include "core/l10n/texts.h"
#include "core/platform/platform_info.h"
#include "data/repositories/vpn_repository.h"
#include "presentation/config_apply_snack.h"
#include "tunnel_desktop/core_version.h"

namespace kestova {

SettingsViewModel::SettingsViewModel(QObject* parent) : QObject(parent) {
    // The label does not wait for the store, nor the store for the label; it is read again
    // in the new language when the language changes.
    const auto readLabel = [this] {
        // The QPointer is passed as a parameter rather than captured. Parameters are copied into
        // the coroutine frame, while the lambda object ends with this full expression.
        async::runDetached([](QPointer<SettingsViewModel> model) -> QCoro::Task<> {
            const QString text = co_await readVersionText();
            // A label equal to the current one emits nothing.
            if (!model || text == model->m_versionText) co_return;
            model->m_versionText = text;
            emit model->versionTextChanged();
        }(this));
    };
    readLabel();
    connect(&AppLanguageScope::instance(), &AppLanguageScope::changed, this, readLabel);
    async::runDetached(load());
}

QString SettingsViewModel::contributeUrl() {
    return settings::contributeUrl();
}
QString SettingsViewModel::supportChatUrl() {
    return settings::supportChatUrl();
}
QString SettingsViewModel::communityUrl() {
    return settings::communityUrl();
}

QCoro::Task<QString> SettingsViewModel::readVersionText() {
    QString version;
    try {
        version = platformInfo().appVersion();
    } catch (...) {
        // Without the app version no label is built; the empty text then replaces any earlier
        // label.
        co_return QString();
    }
    const std::optional<QString> core = co_await CoreVersion::get();
    QString text = S::appVersion(version);
    // The core line is added only when the core version is known.
    if (core) text += u'\n' + S::coreVersion(*core);
    co_return text;
}

QCoro::Task<> SettingsViewModel::load() {
    QPointer<SettingsViewModel> self(this);
    const bool enabled =
        co_await ServiceRegistry::instance().get<VpnRepository>()->getIpv6SupportStatus();
    // This goes through showIpv6Support, so an unchanged value emits nothing.
    if (self) self->showIpv6Support(enabled);
}

void SettingsViewModel::showIpv6Support(bool enabled) {
    if (m_ipv6Support == enabled) return;
    m_ipv6Support = enabled;
    emit ipv6SupportChanged();
}

void SettingsViewModel::setIpv6Support(bool enabled) {
    async::runDetached(storeIpv6Support(enabled));
}

QCoro::Task<> SettingsViewModel::storeIpv6Support(bool enabled) {
    QPointer<SettingsViewModel> self(this);
    // The switch shows the new value before the store finishes. The connection state is taken
    // before storing, so the snack can tell whether the running connection needs a restart.
    showIpv6Support(enabled);
    const bool wasConnected = isVpnConnected();
    co_await ServiceRegistry::instance().get<VpnRepository>()->setIpv6SupportStatus(enabled);
    if (!self) co_return;
    showConfigApplySnackBar(wasConnected, S::configApplied(), S::restartVpnToApply());
}

}  // namespace kestova
