#pragma once

#include "channel/method_channel.h"
#include "channel/plugin.h"
#include "channel/plugin_registrar_wrapper.h"

namespace kestova::kestova_tunnel_desktop {

// The desktop plugin: answers the channel "kestova/desktop". It keeps no state of its own; the
// job that binds child processes to the host is process-wide (job_object.h).
class KestovaTunnelDesktopPlugin : public channel::Plugin {
public:
    static constexpr const char* channelName = "kestova/desktop";

    // Installs the channel handler on the registrar's messenger and hands a new plugin object
    // to the registrar.
    static void registerWithRegistrar(channel::PluginRegistrarWrapper& registrar);

    ~KestovaTunnelDesktopPlugin() override;

    void handleMethodCall(const channel::MethodCall& call,
                          const channel::MethodResult& result) const;
};

}  // namespace kestova::kestova_tunnel_desktop
