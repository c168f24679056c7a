#pragma once

#include <QAbstractListModel>
#include <QCoroTask>
#include <QList>
#include <QQmlEngine>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "blocs/ping/server_ping_cubit.h"
#include "blocs/server_selection/server_selection_bloc.h"
#include "data/models/server.h"

namespace kestova {

class VpnBloc;

// The servers of one category, in catalog order.
struct ServerGroup {
    QString category;
    QList<Server> servers;

    bool isRegular() const { return category == Server::regularCategory; }
    // Groups in order of first appearance; the regular group is always there, at the end when
    // no server has its category.
    static QList<ServerGroup> of(const QList<Server>& servers);
};

// One line of the chooser's list.
struct ChooserRow {
    enum class Kind { fastest, header, server, addKey, placeholder };
    Kind kind;
    int group = -1;
    std::optional<Server> server{};
    bool firstInBlock = false;
    bool lastInBlock = false;
    // A placeholder stands for this many rows while the list is refreshed.
    int placeholderRows = 0;

    // Same place, same server: only what the row shows may differ.
    bool sameSlot(const ChooserRow& other) const;
};

// Builds the chooser's lines from the catalog: the fastest row, then per group a header and
// its rows (the regular group ending with the add-key row); while the catalog is not ready, a
// placeholder per group instead of its rows and no fastest row.
std::vector<ChooserRow> chooserRows(const ServerSelectionState& state,
                                    const QList<ServerGroup>& groups);

// The server chooser: the catalog with the user's choice and the delay checks' statuses, and
// what the page's taps do. The check of a group and its result message outlive the page.
class ChooseServerModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool ready READ ready NOTIFY changed)

public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        TitleRole,
        ServerIdRole,
        NameRole,
        CountryCodeRole,
        StatusRole,
        SelectedRole,
        FirstInBlockRole,
        LastInBlockRole,
        GroupRole,
        PingBusyRole,
        PingHighlightedRole,
        PingTappableRole,
        PlaceholderRowsRole,
        HasTargetRole,
    };

    explicit ChooseServerModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool loading() const;
    bool ready() const;
    const std::vector<ChooserRow>& rows() const { return m_rows; }

    // Chooses a server (or the fastest with an empty id); the page then closes and the
    // after-change message follows.
    Q_INVOKABLE void choose(const QString& serverId);
    Q_INVOKABLE void checkGroup(int group);
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void deleteServer(const QString& serverId);
    // The key as the edit sheet shows it: the link's readable form, or the link as stored.
    Q_INVOKABLE QString readableLink(const QString& serverId) const;
    Q_INVOKABLE void editServer(const QString& serverId, const QString& name, const QString& key);

    // The check of a group: statuses as they come, then "<n> of <m> available".
    static QCoro::Task<> checkAndReport(std::shared_ptr<ServerPingCubit> ping, QString category,
                                        QList<Server> servers);

signals:
    void changed();
    // The page closes after a choice.
    void closeRequested();

private:
    void rebuild();
    std::optional<Server> serverById(const QString& id) const;

    std::shared_ptr<ServerSelectionBloc> m_selection;
    std::shared_ptr<ServerPingCubit> m_ping;
    std::shared_ptr<VpnBloc> m_vpn;
    QList<ServerGroup> m_groups;
    std::vector<ChooserRow> m_rows;
    bool m_connected = false;
};

}  // namespace kestova
