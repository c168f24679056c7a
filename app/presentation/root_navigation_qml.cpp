/*
 * Hands QML the same RootNavigation the service registry holds, creating and registering one first
 * if none exists. C++ ownership is set so the JavaScript engine never deletes an object the shared
 * pointer still owns.
 */
#include "presentation/root_navigation_qml.h"

#include "core/di/service_registry.h"

namespace kestova {

RootNavigation* RootNavigationQml::create(QQmlEngine*, QJSEngine*) {
    auto handle = ServiceRegistry::instance().tryGet<RootNavigation>();
    if (!handle) {
        handle = std::make_shared<RootNavigation>();
        ServiceRegistry::instance().registerSingleton<RootNavigation>(handle);
    }
    QJSEngine::setObjectOwnership(handle.get(), QJSEngine::CppOwnership);
    return handle.get();
}

}  // namespace kestova
