#include "presentation/service_singletons_qml.h"

#include "core/di/service_registry.h"

namespace kestova {

namespace {

// The registry owns the instance for the process's life; the engine must never delete it.
template <typename Service>
Service* registered() {
    Service* service = ServiceRegistry::instance().get<Service>().get();
    QJSEngine::setObjectOwnership(service, QJSEngine::CppOwnership);
    return service;
}

}  // namespace

TunnelService* TunnelServiceQml::create(QQmlEngine*, QJSEngine*) {
    return registered<TunnelService>();
}

UpdateConfigService* UpdateConfigServiceQml::create(QQmlEngine*, QJSEngine*) {
    return registered<UpdateConfigService>();
}

AdConfigService* AdConfigServiceQml::create(QQmlEngine*, QJSEngine*) {
    return registered<AdConfigService>();
}

SubscriptionImportService* SubscriptionImportServiceQml::create(QQmlEngine*, QJSEngine*) {
    return registered<SubscriptionImportService>();
}

}  // namespace kestova
