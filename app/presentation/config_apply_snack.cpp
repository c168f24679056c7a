/*
 * Both helpers look up their service in the registry and do nothing, or answer false, when it is
 * not registered, so they can be called before the screens' services exist.
 */
#include "presentation/config_apply_snack.h"

#include "blocs/vpn/vpn_bloc.h"
#include "core/di/service_registry.h"
#include "core/navigation/root_navigation.h"

namespace kestova {

bool isVpnConnected() {
    const auto bloc = ServiceRegistry::instance().tryGet<VpnBloc>();
    return bloc && bloc->state().linkState == VpnLinkState::connected;
}

void showConfigApplySnackBar(bool wasConnected, const QString& applied, const QString& restart) {
    if (const auto navigation = ServiceRegistry::instance().tryGet<RootNavigation>()) {
        navigation->showSnack(wasConnected ? restart : applied);
    }
}

}  // namespace kestova
