/*
 * Turns the server selection bloc's catalog into the chooser's flat row list and carries out the
 * page's taps. rebuild runs on every change of selection, ping results, VPN state or language. It
 * regroups the servers, rebuilds the rows with chooserRows, and then either updates the rows in
 * place or resets the model. The rows hold only layout and the server; data reads ping statuses
 * and the current choice live from the cubit and the bloc. Taps go back to the bloc and cubit as
 * events, and messages go out as snacks through the root navigation.
 */
#include "presentation/pages/choose_server_model.h"

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <iterator>

#include "blocs/vpn/vpn_bloc.h"
#include "core/async/async.h"
#include "core/di/service_registry.h"
#include "core/l10n/app_language.h"
#include "core/l10n/texts.h"
#include "core/navigation/root_navigation.h"
#include "data/config_link.h"
#include "data/mappers/server_mapper.h"
#include "presentation/config_apply_snack.h"

namespace kestova {
namespace {

QString statusName(PingStatus status) {
    switch (status) {
        case PingStatus::ok:
            return QStringLiteral("ok");
        case PingStatus::fail:
            return QStringLiteral("fail");
        case PingStatus::checking:
            return QStringLiteral("checking");
        case PingStatus::unknown:
            break;
    }
    return QStringLiteral("unknown");
}

QString kindName(ChooserRow::Kind kind) {
    switch (kind) {
        case ChooserRow::Kind::fastest:
            return QStringLiteral("fastest");
        case ChooserRow::Kind::header:
            return QStringLiteral("header");
        case ChooserRow::Kind::server:
            return QStringLiteral("server");
        case ChooserRow::Kind::addKey:
            return QStringLiteral("addKey");
        case ChooserRow::Kind::placeholder:
            return QStringLiteral("placeholder");
    }
    // Reached only for a value outside the five kinds, which leaves QML an empty kind.
    return {};
}

// Every message of the chooser replaces the one shown.
std::shared_ptr<RootNavigation> navigation() {
    // With no RootNavigation registered, messages are dropped.
    return ServiceRegistry::instance().tryGet<RootNavigation>();
}

void showMessage(const QString& message) {
    if (auto nav = navigation()) nav->showSnack(message);
}

}  // namespace

// byCategory maps each category to its group's index, so each server joins its group with one
// lookup. For example, servers A(x), B(y), C(x) give [x: A, C], [y: B], then an empty regular
// group appended.
QList<ServerGroup> ServerGroup::of(const QList<Server>& servers) {
    QList<ServerGroup> groups;
    QHash<QString, qsizetype> byCategory;
    for (const Server& server : servers) {
        auto found = byCategory.constFind(server.category());
        if (found == byCategory.constEnd()) {
            found = byCategory.insert(server.category(), groups.size());
            groups.append({server.category(), {}});
        }
        groups[*found].servers.append(server);
    }
    // The regular group exists even for an empty catalog, so the add-key row always has a group.
    if (!byCategory.contains(Server::regularCategory)) {
        groups.append({Server::regularCategory, {}});
    }
    return groups;
}

bool ChooserRow::sameSlot(const ChooserRow& other) const {
    // Two servers match when both rows have none or both have the same id. A renamed server
    // therefore keeps its slot.
    return kind == other.kind && group == other.group && placeholderRows == other.placeholderRows &&
           (server ? other.server && server->id() == other.server->id() : !other.server);
}

// For example, a ready catalog with groups [x: A, C] and an empty regular group gives these rows:
// fastest (first and last), header 0, A (first), C (last), header 1, addKey (first and last).
std::vector<ChooserRow> chooserRows(const ServerSelectionState& state,
                                    const QList<ServerGroup>& groups) {
    std::vector<ChooserRow> rows;
    const bool ready = state.status == ServerCatalogStatus::ready;
    if (ready) {
        // The fastest row forms a block of its own; its server is empty when there is no target,
        // which HasTargetRole reports.
        rows.push_back({.kind = ChooserRow::Kind::fastest,
                        .server = state.fastestTarget(),
                        .firstInBlock = true,
                        .lastInBlock = true});
    }
    for (int g = 0; g < groups.size(); ++g) {
        const ServerGroup& group = groups[g];
        rows.push_back({.kind = ChooserRow::Kind::header, .group = g});
        if (!ready) {
            // A group of two servers shows a two-row placeholder; an empty group shows three rows.
            const int rowsShown = group.servers.isEmpty() ? 3 : int(group.servers.size());
            rows.push_back({.kind = ChooserRow::Kind::placeholder,
                            .group = g,
                            .firstInBlock = true,
                            .lastInBlock = true,
                            .placeholderRows = rowsShown});
            continue;
        }
        // The block starts after the header, so the first and last flags frame the server and
        // add-key rows but never the header.
        const size_t first = rows.size();
        for (const Server& server : group.servers) {
            rows.push_back({.kind = ChooserRow::Kind::server, .group = g, .server = server});
        }
        if (group.isRegular()) rows.push_back({.kind = ChooserRow::Kind::addKey, .group = g});
        // A group with nothing after its header gets no flags.
        if (rows.size() > first) {
            rows[first].firstInBlock = true;
            rows.back().lastInBlock = true;
        }
    }
    return rows;
}

ChooseServerModel::ChooseServerModel(QObject* parent) : QAbstractListModel(parent) {
    ServiceRegistry& registry = ServiceRegistry::instance();
    // Selection and ping are dereferenced throughout the model. The VPN bloc is optional, and its
    // signal is connected only when it is present.
    m_selection = registry.get<ServerSelectionBloc>();
    m_ping = registry.get<ServerPingCubit>();
    m_vpn = registry.tryGet<VpnBloc>();
    connect(m_selection.get(), &ServerSelectionBloc::stateChanged, this,
            &ChooseServerModel::rebuild);
    connect(m_ping.get(), &ServerPingCubit::stateChanged, this, &ChooseServerModel::rebuild);
    if (m_vpn) connect(m_vpn.get(), &VpnBloc::stateChanged, this, &ChooseServerModel::rebuild);
    // The regular group's title and the header messages are texts of the current language.
    connect(&AppLanguageScope::instance(), &AppLanguageScope::changed, this,
            &ChooseServerModel::rebuild);
    rebuild();
}

void ChooseServerModel::rebuild() {
    // Cached on each rebuild for PingHighlightedRole, so data does not ask again per row.
    m_connected = isVpnConnected();
    m_groups = ServerGroup::of(m_selection->state().servers);
    std::vector<ChooserRow> next = chooserRows(m_selection->state(), m_groups);
    // The size check comes first, so std::equal never reads past the end of m_rows.
    const bool sameShape =
        next.size() == m_rows.size() &&
        std::equal(next.begin(), next.end(), m_rows.begin(),
                   [](const ChooserRow& a, const ChooserRow& b) { return a.sameSlot(b); });
    if (sameShape) {
        // Statuses, names and the choice change in place: the list keeps its delegates.
        m_rows = std::move(next);
        // The whole range is marked changed because data derives every role from live state.
        if (!m_rows.empty()) emit dataChanged(index(0), index(int(m_rows.size()) - 1));
    } else {
        // Any slot that was added, removed or moved resets the whole model.
        beginResetModel();
        m_rows = std::move(next);
        endResetModel();
    }
    emit changed();
}

bool ChooseServerModel::loading() const {
    return m_selection->state().status == ServerCatalogStatus::loading;
}

bool ChooseServerModel::ready() const {
    return m_selection->state().status == ServerCatalogStatus::ready;
}

int ChooseServerModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ChooseServerModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const ChooserRow& row = m_rows[size_t(index.row())];
    const ServerSelectionState& selection = m_selection->state();
    const ServerPingState& ping = m_ping->state();
    // Only the fastest row has no group (-1), so its group roles answer empty or false.
    const ServerGroup* group = row.group >= 0 ? &m_groups[row.group] : nullptr;
    switch (role) {
        case KindRole:
            return kindName(row.kind);
        case TitleRole:
            if (group) return group->isRegular() ? S::regularServers() : group->category;
            return {};
        case ServerIdRole:
            return row.server ? row.server->id() : QString();
        case NameRole:
            return row.server ? row.server->name() : QString();
        case CountryCodeRole:
            return row.server ? row.server->countryCode() : QString();
        case StatusRole:
            return row.server ? statusName(ping.statusFor(row.server->id())) : statusName({});
        case SelectedRole:
            // The fastest row is selected when the choice is fastest; a server row is selected
            // when its id equals selectedId.
            if (row.kind == ChooserRow::Kind::fastest) return selection.isFastest();
            return row.kind == ChooserRow::Kind::server && selection.selectedId &&
                   row.server->id() == *selection.selectedId;
        case FirstInBlockRole:
            return row.firstInBlock;
        case LastInBlockRole:
            return row.lastInBlock;
        case GroupRole:
            return row.group;
        case PingBusyRole:
            return group && ping.checkingCategory == group->category;
        case PingHighlightedRole: {
            if (!group) return false;
            const bool busy = ping.checkingCategory == group->category;
            // A group is highlighted while its own check runs. With no check running, it is
            // highlighted when the VPN was not connected at the last rebuild and the group has
            // servers.
            return busy || (!ping.checkingCategory && !m_connected && !group->servers.isEmpty());
        }
        case PingTappableRole:
            // VPN state is not considered here; checkGroup answers a tap while connected with a
            // message instead.
            return group && !ping.checkingCategory && !group->servers.isEmpty();
        case PlaceholderRowsRole:
            return row.placeholderRows;
        case HasTargetRole:
            return row.kind == ChooserRow::Kind::fastest && row.server.has_value();
        default:
            return {};
    }
}

QHash<int, QByteArray> ChooseServerModel::roleNames() const {
    return {{KindRole, "kind"},
            {TitleRole, "title"},
            {ServerIdRole, "serverId"},
            {NameRole, "name"},
            {CountryCodeRole, "countryCode"},
            {StatusRole, "status"},
            {SelectedRole, "selected"},
            {FirstInBlockRole, "firstInBlock"},
            {LastInBlockRole, "lastInBlock"},
            {GroupRole, "group"},
            {PingBusyRole, "pingBusy"},
            {PingHighlightedRole, "pingHighlighted"},
            {PingTappableRole, "pingTappable"},
            {PlaceholderRowsRole, "placeholderRows"},
            {HasTargetRole, "hasTarget"}};
}

std::optional<Server> ChooseServerModel::serverById(const QString& id) const {
    for (const Server& server : m_selection->state().servers) {
        if (server.id() == id) return server;
    }
    return std::nullopt;
}

void ChooseServerModel::choose(const QString& serverId) {
    // Read before the event, so the snack reflects the connection at the time of the choice.
    const bool wasConnected = isVpnConnected();
    if (serverId.isEmpty()) {
        m_selection->add(FastestSelected{});
    } else if (const auto server = serverById(serverId)) {
        m_selection->add(ServerPicked{*server});
    } else {
        // An unknown id sends no event, keeps the page open and shows no message.
        return;
    }
    emit closeRequested();
    showConfigApplySnackBar(wasConnected, S::configApplied(), S::restartVpnToApply());
}

void ChooseServerModel::checkGroup(int group) {
    if (group < 0 || group >= m_groups.size()) return;
    const ServerGroup& chosen = m_groups[group];
    // Ignored while any group's check runs or when the group is empty, matching PingTappableRole.
    if (m_ping->state().checkingCategory || chosen.servers.isEmpty()) return;
    if (isVpnConnected()) {
        showMessage(S::pingNeedsVpnOff());
        return;
    }
    // The coroutine gets the cubit as a shared_ptr and copies of the category and servers, so it
    // never touches this model or m_groups. A later rebuild or the page's destruction does not
    // affect it.
    async::runDetached(checkAndReport(m_ping, chosen.category, chosen.servers));
}

QCoro::Task<> ChooseServerModel::checkAndReport(std::shared_ptr<ServerPingCubit> ping,
                                                QString category, QList<Server> servers) {
    co_await ping->checkCategory(category, servers);
    // The count comes from the cubit's state after the check, over the same servers that were
    // passed in.
    showMessage(S::pingResult(ping->state().availableAmong(servers), int(servers.size())));
}

void ChooseServerModel::refresh() {
    // Ignored while loading; otherwise old ping results are cleared before the bloc is asked to
    // refetch.
    if (loading()) return;
    m_ping->reset();
    m_selection->add(ServerListRefreshRequested{});
}

void ChooseServerModel::deleteServer(const QString& serverId) {
    const QList<Server>& servers = m_selection->state().servers;
    const auto found = std::find_if(servers.begin(), servers.end(),
                                    [&](const Server& s) { return s.id() == serverId; });
    if (found == servers.end()) return;
    // Undo puts the link back where it was; the store brings the choice back with it.
    const int position = int(std::distance(servers.begin(), found));
    const QString link = found->configUrl();
    m_selection->add(ServerRemoved{serverId});
    m_ping->forget(serverId);
    auto nav = navigation();
    // Without navigation no undo is offered, and the removal stands.
    if (!nav) return;
    std::weak_ptr<ServerSelectionBloc> selection = m_selection;
    nav->showSnack(S::serverDeleted(),
                   SnackAction{S::undo(), std::chrono::seconds(5), [selection, position, link] {
                                   if (auto bloc = selection.lock())
                                       bloc->add(ServerRestored{position, link});
                               }});
}

QString ChooseServerModel::readableLink(const QString& serverId) const {
    const auto server = serverById(serverId);
    if (!server) return {};
    const auto parsed = ConfigLink::parse(server->configUrl());
    return parsed ? parsed->format() : server->configUrl();
}

void ChooseServerModel::editServer(const QString& serverId, const QString& name,
                                   const QString& key) {
    const auto server = serverById(serverId);
    if (!server) return;
    // The trimmed key must take the trimmed name and then parse back into a server. Either failure
    // shows the invalid message and leaves the server unchanged.
    const auto link = ServerMapper::withDisplayName(key.trimmed(), name.trimmed());
    if (!link || !ServerMapper::fromConfigUrl(*link)) {
        showMessage(S::serverNotAddedInvalid());
        return;
    }
    m_selection->add(ServerEdited{serverId, *link});
    m_ping->forget(serverId);
    showMessage(S::configurationSaved());
}

}  // namespace kestova
