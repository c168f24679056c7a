#pragma once

#include <memory>

#include "channel/binary_messenger.h"
#include "channel/plugin.h"
#include "channel/plugin_registrar.h"

namespace kestova::channel {

// The plugin's view of the host's C registrar: a messenger to build channels on, and the place
// to hand plugin objects to. The wrapper itself may be short-lived; handlers and plugins it
// installs belong to the host.
class PluginRegistrarWrapper {
public:
    explicit PluginRegistrarWrapper(KestovaPluginRegistrar* registrar);
    PluginRegistrarWrapper(const PluginRegistrarWrapper&) = delete;
    PluginRegistrarWrapper& operator=(const PluginRegistrarWrapper&) = delete;
    ~PluginRegistrarWrapper();

    // False when the host passed no registrar or one of an interface version we do not know.
    bool isValid() const;

    BinaryMessenger& messenger();
    void addPlugin(std::unique_ptr<Plugin> plugin);

private:
    class Messenger;

    KestovaPluginRegistrar* m_registrar;
    std::unique_ptr<Messenger> m_messenger;
};

}  // namespace kestova::channel
