#pragma once

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>

#include <functional>
#include <optional>

#include "blocs/clearable.h"
#include "data/models/server.h"

namespace kestova {

enum class PingStatus { unknown, checking, ok, fail };

struct ServerPingState {
    QHash<QString, PingStatus> byId;
    std::optional<QString> checkingCategory;

    // The fields to change; those left out keep their value.
    struct Changes {
        std::optional<QHash<QString, PingStatus>> byId{};
        Clearable<QString> checkingCategory{};
    };
    ServerPingState copyWith(Changes changes) const {
        return {changes.byId ? std::move(*changes.byId) : byId,
                changes.checkingCategory.applyTo(checkingCategory)};
    }
    PingStatus statusFor(const QString& id) const { return byId.value(id, PingStatus::unknown); }
    int availableAmong(const QList<Server>& servers) const;
    bool operator==(const ServerPingState&) const = default;
};

// Checks one group of servers at a time, one probe after another.
class ServerPingCubit : public QObject {
    Q_OBJECT
public:
    // Measures a canonical link: the delay in milliseconds, negative when it did not answer.
    using Probe = std::function<QCoro::Task<int>(QString configUrl)>;

    explicit ServerPingCubit(Probe probe, QObject* parent = nullptr);

    const ServerPingState& state() const { return m_state; }
    QCoro::Task<> checkCategory(QString category, QList<Server> servers);
    void forget(const QString& id);
    void reset();
    void close() { m_closed = true; }
    bool isClosed() const { return m_closed; }

signals:
    void stateChanged();

private:
    void publish(ServerPingState next);
    void setStatus(const QString& id, PingStatus status);

    Probe m_probe;
    ServerPingState m_state;
    bool m_closed = false;
    bool m_running = false;  // a check is under way, whatever the published state says
};

}  // namespace kestova
