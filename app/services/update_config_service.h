#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <variant>

#include "data/models/update_config.h"

namespace kestova {

class RemoteConfigFetcher;
class RemoteConfigPlatform;

// Nothing evaluated yet.
struct UpdateConfigIdle {
    bool operator==(const UpdateConfigIdle&) const = default;
};
// No update required, or the check failed.
struct UpdateConfigNone {
    bool operator==(const UpdateConfigNone&) const = default;
};
// The installed version is older than the one the vendor requires.
struct UpdateConfigRequired {
    UpdateConfig config;
    bool operator==(const UpdateConfigRequired&) const = default;
};
using UpdateConfigUiState = std::variant<UpdateConfigIdle, UpdateConfigNone, UpdateConfigRequired>;

// Compares the installed version with the one the remote configuration requires. Once an
// update is required, that stays so for the rest of the process.
class UpdateConfigService : public QObject {
    Q_OBJECT
    Q_PROPERTY(Status status READ status NOTIFY stateChanged)
    Q_PROPERTY(bool mandatory READ mandatory NOTIFY stateChanged)
    Q_PROPERTY(QString dialogTitle READ dialogTitle NOTIFY stateChanged)
    Q_PROPERTY(QString dialogBodyText READ dialogBodyText NOTIFY stateChanged)
    Q_PROPERTY(QString acceptButtonText READ acceptButtonText NOTIFY stateChanged)
    Q_PROPERTY(QString cancelButtonText READ cancelButtonText NOTIFY stateChanged)
    Q_PROPERTY(QString storeUrl READ storeUrl NOTIFY stateChanged)
public:
    enum class Status { Idle, NoUpdate, Required };
    Q_ENUM(Status)

    explicit UpdateConfigService(std::shared_ptr<RemoteConfigFetcher> fetcher,
                                 QObject* parent = nullptr);

    // Fetches and evaluates once per process and follows the configuration's updates from then
    // on; later calls do nothing. Never fails.
    QCoro::Task<> start();

    const UpdateConfigUiState& state() const { return m_state; }
    Status status() const;
    // The fields of the required update; defaults while none is required.
    bool mandatory() const { return required().isMandatory; }
    QString dialogTitle() const { return required().dialogTitle; }
    QString dialogBodyText() const { return required().dialogBodyText; }
    QString acceptButtonText() const { return required().acceptButtonText; }
    QString cancelButtonText() const { return required().cancelButtonText; }
    QString storeUrl() const { return required().resolveStoreUrl(); }

    // True when `installed` is an older version than `required`; a text that is not a version
    // never counts as older.
    static bool _isOlder(const QString& installed, const QString& required);
    // The numeric components of a version text, ignoring a "+" build or "-" pre-release
    // suffix; absent when it is empty or a component is not a number.
    static std::optional<QList<qint64>> _parseVersion(const QString& text);
    // The installed version as the platform reports it: version "+" build number.
    static QString installedVersion();

signals:
    void stateChanged();

private:
    const UpdateConfig& required() const;
    void _evaluate();
    void _setState(UpdateConfigUiState next);
    QCoro::Task<> _onConfigUpdated();

    std::shared_ptr<RemoteConfigFetcher> m_fetcher;
    std::shared_ptr<RemoteConfigPlatform> m_platform;
    UpdateConfigUiState m_state = UpdateConfigIdle{};
    bool m_started = false;
};

}  // namespace kestova
