#pragma once

#include <QStringList>

#include <chrono>
#include <memory>

#include "blocs/server_selection/server_selection_bloc.h"
#include "blocs/vpn/vpn_bloc.h"
#include "core/di/service_registry.h"
#include "core/navigation/root_navigation.h"
#include "support/catalog_fixture.h"
#include "support/run_task.h"

namespace kestova::test {

// The registry's navigation, VPN state and server selection, as the app wires them, over a
// temporary store and a local subscription service. Snack messages are recorded. Services and
// screens on top register what else they need.
class SelectionWorld {
public:
    SelectionWorld() {
        ServiceRegistry& r = ServiceRegistry::instance();
        r.reset();
        navigation = std::make_shared<RootNavigation>();
        QObject::connect(navigation.get(), &RootNavigation::snackRequested,
                         [this](const QString& message) { snacks << message; });
        vpn = std::make_shared<VpnBloc>();
        selection = std::make_shared<ServerSelectionBloc>(catalog.local, catalog.repository);
        r.registerSingleton<RootNavigation>(navigation);
        r.registerSingleton<VpnBloc>(vpn);
        r.registerSingleton<ServerSelectionBloc>(selection);
    }
    virtual ~SelectionWorld() { ServiceRegistry::instance().reset(); }
    SelectionWorld(const SelectionWorld&) = delete;
    SelectionWorld& operator=(const SelectionWorld&) = delete;

    // Stores a catalog of these links (from the local subscription service) and waits until
    // the selection holds it, ready.
    bool setCatalog(const QStringList& links,
                    std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        catalog.answer(200, subscriptionBody(links));
        if (!runTask(catalog.repository->fetchFromUrl(catalog.address())).isSuccess()) return false;
        selection->add(ServerSelectionLoaded{});
        return waitUntil(
            [&] {
                return selection->state().status == ServerCatalogStatus::ready &&
                       selection->state().servers.size() == links.size();
            },
            limit);
    }
    Server server(int index) const { return selection->state().servers.at(index); }
    void pick(int index) {
        const QString id = server(index).id();
        selection->add(ServerPicked{server(index)});
        waitUntil([&] { return selection->state().selectedId == id; });
    }
    QString lastSnack() const { return snacks.isEmpty() ? QString() : snacks.last(); }

    CatalogFixture catalog;
    QStringList snacks;
    std::shared_ptr<RootNavigation> navigation;
    std::shared_ptr<VpnBloc> vpn;
    std::shared_ptr<ServerSelectionBloc> selection;
};

}  // namespace kestova::test
