#include "presentation/app_gate_model.h"

#include "blocs/server_selection/server_selection_bloc.h"
#include "core/async/async.h"
#include "core/di/service_registry.h"
#include "core/log/log_service.h"
#include "data/repositories/subscription_repository.h"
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
    if (auto bloc = selection()) bloc->add(ServerCatalogStarted{});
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
    if (!bloc) return false;
    const ServerSelectionState& state = bloc->state();
    return state.status == ServerCatalogStatus::ready ||
           (state.status == ServerCatalogStatus::loading && !state.servers.isEmpty());
}

bool AppGateModel::gated() const {
    auto bloc = selection();
    return !bloc || bloc->state().isGated;
}

}  // namespace kestova

namespace kestova {

QStringList AppGateModel::homeSections() const {
    auto config = ServiceRegistry::instance().tryGet<PlatformHomeConfig>();
    return config ? config->homeSections : PlatformHomeConfig::desktop().homeSections;
}

}  // namespace kestova
