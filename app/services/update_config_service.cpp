/*
 * Decides whether the installed app must be updated by reading a JSON update configuration from
 * the remote configuration platform and comparing its version with the installed one. start()
 * connects to the platform's update signals, fetches once and evaluates; each later configuration
 * update is activated and, when it changed something, evaluated again. Every outcome goes through
 * _setState, which emits stateChanged only on a real change. Once Required is set, nothing
 * replaces it, because _evaluate returns early while it holds and the failure path only replaces
 * Idle.
 */
#include "services/update_config_service.h"

#include <QPointer>
#include <QStringList>

#include <algorithm>

#include "core/async/async.h"
#include "core/log/log_service.h"
#include "core/platform/platform_info.h"
#include "core/platform/remote_config_platform.h"
#include "services/remote_config_fetcher.h"

namespace kestova {

namespace {
const QString updateConfigKey = QStringLiteral("update_config_key");
}  // namespace

// m_platform is read from the fetcher after m_fetcher has been moved in; this works because
// m_fetcher is declared before m_platform.
UpdateConfigService::UpdateConfigService(std::shared_ptr<RemoteConfigFetcher> fetcher,
                                         QObject* parent)
    : QObject(parent), m_fetcher(std::move(fetcher)), m_platform(m_fetcher->platform()) {}

UpdateConfigService::Status UpdateConfigService::status() const {
    if (std::holds_alternative<UpdateConfigRequired>(m_state)) return Status::Required;
    if (std::holds_alternative<UpdateConfigNone>(m_state)) return Status::NoUpdate;
    return Status::Idle;
}

// While no update is required, this returns a function-local default UpdateConfig, so the property
// getters always have a valid reference to read.
const UpdateConfig& UpdateConfigService::required() const {
    static const UpdateConfig none;
    const auto* update = std::get_if<UpdateConfigRequired>(&m_state);
    return update ? update->config : none;
}

QCoro::Task<> UpdateConfigService::start() {
    if (m_started) co_return;
    m_started = true;
    // Both are taken before the first suspension: after the co_await the service may be gone, and
    // only the check on self guards member access then.
    QPointer<UpdateConfigService> self(this);
    std::shared_ptr<RemoteConfigFetcher> fetcher = m_fetcher;
    try {
        // The service is the context of both connections, so they are dropped with it.
        connect(m_platform.get(), &RemoteConfigPlatform::configUpdated, this,
                [this] { async::runDetached(_onConfigUpdated()); });
        connect(m_platform.get(), &RemoteConfigPlatform::configUpdateFailed, this,
                [](const QString& error) {
                    logger().warning(QStringLiteral("Remote Config onConfigUpdated failed"), error);
                });
        const bool fetched = co_await fetcher->fetch();
        if (!self) co_return;
        // If the fetch brought nothing and a configUpdated evaluation already set a state in the
        // meantime, that state is kept instead of being read again.
        if (fetched || std::holds_alternative<UpdateConfigIdle>(m_state)) {
            // Without fresh values, the ones kept from an earlier run still tell whether an
            // update is required (none kept: no update).
            _evaluate();
        }
    } catch (...) {
        logger().warning(QStringLiteral("UpdateConfigService start failed; skipping update check"),
                         errorText(std::current_exception()));
        // Only Idle falls back to None, so a result set earlier survives the failure.
        if (self && std::holds_alternative<UpdateConfigIdle>(m_state))
            _setState(UpdateConfigNone{});
    }
}

void UpdateConfigService::_evaluate() {
    if (std::holds_alternative<UpdateConfigRequired>(m_state)) return;
    const QString raw = m_platform->getString(updateConfigKey);
    if (raw.isEmpty()) {
        _setState(UpdateConfigNone{});
        return;
    }
    UpdateConfig config;
    try {
        config = UpdateConfig::fromJsonText(raw);
    } catch (...) {
        logger().warning(QStringLiteral("Failed to parse update_config_key; skipping update check"),
                         errorText(std::current_exception()));
        _setState(UpdateConfigNone{});
        return;
    }
    // Example: installed "1.2.3+45" against required "1.3" compares [1,2,3] with [1,3]; at index
    // 1, 2 < 3, so the state becomes Required.
    if (_isOlder(installedVersion(), config.version)) {
        _setState(UpdateConfigRequired{config});
    } else {
        _setState(UpdateConfigNone{});
    }
}

QCoro::Task<> UpdateConfigService::_onConfigUpdated() {
    QPointer<UpdateConfigService> self(this);
    std::shared_ptr<RemoteConfigPlatform> platform = m_platform;
    try {
        const bool changed = co_await platform->activate();
        // Without a change the kept values are unchanged, so evaluating again would give the same
        // state.
        if (self && changed) _evaluate();
    } catch (...) {
        logger().warning(QStringLiteral("Remote Config onConfigUpdated failed"),
                         errorText(std::current_exception()));
    }
}

void UpdateConfigService::_setState(UpdateConfigUiState next) {
    const auto* current = std::get_if<UpdateConfigRequired>(&m_state);
    const auto* incoming = std::get_if<UpdateConfigRequired>(&next);
    // Two Required states with the same version count as equal even when their dialog fields
    // differ, so changed texts alone emit nothing.
    if (current && incoming && current->config.version == incoming->config.version) return;
    if (next == m_state) return;
    m_state = std::move(next);
    emit stateChanged();
}

std::optional<QList<qint64>> UpdateConfigService::_parseVersion(const QString& text) {
    QString core = text.trimmed();
    const qsizetype plus = core.indexOf(u'+');
    const qsizetype minus = core.indexOf(u'-');
    // Cuts at whichever suffix marker comes first. Example: " 2.10.0-beta+7 " becomes "2.10.0",
    // giving [2,10,0]; "-1.0" cuts to empty and is absent.
    qsizetype cut = plus < 0 ? minus : (minus < 0 ? plus : std::min(plus, minus));
    if (cut >= 0) core.truncate(cut);
    if (core.isEmpty()) return std::nullopt;
    QList<qint64> components;
    for (const QString& piece : core.split(u'.')) {
        // The digit check rejects signs and spaces that toLongLong would accept. An empty piece,
        // as in "1..2", also fails. A piece too large for qint64 leaves ok false.
        const bool digits =
            !piece.isEmpty() &&
            std::all_of(piece.begin(), piece.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        bool ok = false;
        const qint64 value = digits ? piece.toLongLong(&ok) : 0;
        if (!ok) return std::nullopt;
        components.append(value);
    }
    return components;
}

bool UpdateConfigService::_isOlder(const QString& installed, const QString& required) {
    const auto have = _parseVersion(installed);
    const auto want = _parseVersion(required);
    if (!have || !want) return false;
    // Missing components count as 0, so "1.2" and "1.2.0" are equal and neither is older.
    const qsizetype length = std::max(have->size(), want->size());
    for (qsizetype i = 0; i < length; ++i) {
        const qint64 a = have->value(i, 0);
        const qint64 b = want->value(i, 0);
        if (a != b) return a < b;
    }
    return false;
}

QString UpdateConfigService::installedVersion() {
    const QString version = platformInfo().appVersion();
    const QString build = platformInfo().buildNumber();
    // _parseVersion drops the "+" part, so the build number never affects the comparison.
    return build.isEmpty() ? version : version + u'+' + build;
}

}  // namespace kestova
