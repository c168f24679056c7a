#include "presentation/app_gate_model.h"

#include "blocs/server_selection/server_selection_bloc.h"
#include "core/async/async.h"
#include "core/di/service_registry.h"
#include "core/log/log_service.h"
#include "data/repositories/subscription_repository.h"
#include "presentation/first_frame.h"
#include "presentation/platform_home_config.h"

namespace kestova {

namespace {
// Absent when service wiring failed before the holder was registered.
std::shared_ptr<ServerSelectionBloc> selection() {
    try {
        return ServiceRegistry::instance().tryGet<ServerSelectionBloc>();
    } catch (...) {
        logger().errorLocal(QStringLiteral("Server selection is unavailable"),
                            errorText(std::current_exception()));
        return nullptr;
    }
}
}  // namespace

AppGateModel::AppGateModel(QObject* parent) : QObject(parent) {
    if (auto bloc = selection()) {
        connect(bloc.get(), &ServerSelectionBloc::stateChanged, this,
                &AppGateModel::catalogChanged);
    }
}

void AppGateModel::started() {
    // The catalog's start reads the store and maps every server, and its answer builds the home
    // screen: the first frame shows the loading indicator without waiting for either.
    FirstFrame::instance().whenShown(this, [] {
        if (auto bloc = selection()) bloc->add(ServerCatalogStarted{});
    });
}

void AppGateModel::resyncSubscription() {
    auto repository = ServiceRegistry::instance().tryGet<SubscriptionRepository>();
    if (!repository) return;
    // The catalog follows the repository's change stream; the answer itself is not needed.
    async::runDetached([](std::shared_ptr<SubscriptionRepository> r) -> QCoro::Task<> {
        co_await r->refreshFromSavedUrl();
    }(repository));
}

bool AppGateModel::catalogKnown() const {
    auto bloc = selection();
    return bloc && catalogKnown(bloc->state());
}

bool AppGateModel::catalogKnown(const ServerSelectionState& state) {
    return state.status == ServerCatalogStatus::ready ||
           (state.status == ServerCatalogStatus::loading && !state.servers.isEmpty());
}

bool AppGateModel::gated() const {
    auto bloc = selection();
    return !bloc || bloc->state().isGated;
}

}  // namespace kestova

namespace kestova {

namespace {
PlatformHomeConfig homeConfig() {
    auto config = ServiceRegistry::instance().tryGet<PlatformHomeConfig>();
    return config ? *config : PlatformHomeConfig::desktop();
}
}  // namespace

QStringList AppGateModel::homeSections() const {
    return homeConfig().homeSections;
}

QString AppGateModel::keyEntryScreen() const {
    return homeConfig().keyEntryScreen;
}

}  // namespace kestova
