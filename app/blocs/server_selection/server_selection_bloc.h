#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <variant>

#include "blocs/clearable.h"
#include "data/models/server.h"

namespace kestova {

class LocalDataSource;
class SubscriptionRepository;

enum class ServerCatalogStatus { initial, loading, ready };

// The catalog as the screens see it, and the user's choice. An absent `selectedId` means
// "Fastest".
struct ServerSelectionState {
    QList<Server> servers;
    bool isGated = true;
    std::optional<QString> selectedId;
    ServerCatalogStatus status = ServerCatalogStatus::initial;
    std::optional<QString> fastestTargetId;

    // The fields to change; those left out keep their value, and the ids given as std::nullopt
    // are cleared: state.copyWith({.selectedId = id, .fastestTargetId = std::nullopt}).
    struct Changes {
        std::optional<QList<Server>> servers{};
        std::optional<bool> isGated{};
        Clearable<QString> selectedId{};
        std::optional<ServerCatalogStatus> status{};
        Clearable<QString> fastestTargetId{};
    };
    ServerSelectionState copyWith(Changes changes) const;

    std::optional<Server> selectedServer() const;
    bool isFastest() const { return !selectedServer(); }
    std::optional<Server> fastestTarget() const;

    // Servers compare by every field here (not only by id), so an edited name is a new state.
    bool operator==(const ServerSelectionState& other) const;
};

struct ServerCatalogStarted {};
struct ServerSelectionLoaded {};
struct ServerListRefreshRequested {};
struct ServerListExternalRefreshStarted {};
struct ServerPicked {
    Server server;
};
struct FastestSelected {};
struct FastestTargetResolved {
    Server server;
};
struct ServerRemoved {
    QString id;
};
struct ServerRestored {
    int index;
    QString link;
};
struct ServerEdited {
    QString id;
    QString link;
};
using ServerSelectionEvent =
    std::variant<ServerCatalogStarted, ServerSelectionLoaded, ServerListRefreshRequested,
                 ServerListExternalRefreshStarted, ServerPicked, FastestSelected,
                 FastestTargetResolved, ServerRemoved, ServerRestored, ServerEdited>;

// Resolves a stored choice against the catalog: id, id paired by "|" node suffix, bare host.
std::optional<QString> resolveStoredChoice(const std::optional<QString>& stored,
                                           const QList<Server>& servers);

// Holds the server catalog and the user's choice; follows the repository's change stream.
class ServerSelectionBloc : public QObject {
    Q_OBJECT
public:
    ServerSelectionBloc(std::shared_ptr<LocalDataSource> local,
                        std::shared_ptr<SubscriptionRepository> repository,
                        QObject* parent = nullptr);

    const ServerSelectionState& state() const { return m_state; }
    // Handlers run asynchronously and may interleave at their waits.
    void add(ServerSelectionEvent event);
    // Nothing is published afterwards.
    void close() { m_closed = true; }
    bool isClosed() const { return m_closed; }

signals:
    void stateChanged();

private:
    QCoro::Task<> handle(ServerSelectionEvent event);
    QCoro::Task<> load();
    QCoro::Task<> start();
    QCoro::Task<> refresh();
    void publish(ServerSelectionState next);

    std::shared_ptr<LocalDataSource> m_local;
    std::shared_ptr<SubscriptionRepository> m_repository;
    ServerSelectionState m_state;
    bool m_closed = false;
};

}  // namespace kestova
