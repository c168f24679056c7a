#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "channel/binary_messenger.h"
#include "channel/plugin_registrar.h"

namespace kestova::channel {

// The host's side of the C registrar: connects one plugin to the host's messenger. Destroying
// it removes the handlers the plugin installed, then destroys the plugin's objects, newest
// first. Must be destroyed before the messenger.
class HostPluginRegistrar {
public:
    HostPluginRegistrar(BinaryMessenger& messenger, std::string name);
    HostPluginRegistrar(const HostPluginRegistrar&) = delete;
    HostPluginRegistrar& operator=(const HostPluginRegistrar&) = delete;
    ~HostPluginRegistrar();

    // What the plugin's registration function receives; valid as long as this object.
    KestovaPluginRegistrar* handle() { return &m_registrar; }
    const std::string& name() const { return m_name; }

private:
    struct OwnedPlugin {
        void* plugin;
        void (*destroy)(void*);
    };

    static HostPluginRegistrar& self(KestovaPluginRegistrar* registrar);
    static void setMessageHandlerC(KestovaPluginRegistrar* registrar, const char* channel,
                                   KestovaMessageCallback callback, void* userData,
                                   void (*releaseUserData)(void*)) noexcept;
    static void sendReplyC(KestovaMessageReply* reply, const std::uint8_t* data,
                           std::size_t size) noexcept;
    static void sendC(KestovaPluginRegistrar* registrar, const char* channel,
                      const std::uint8_t* message, std::size_t size, KestovaReplyCallback callback,
                      void* userData) noexcept;
    static void addPluginC(KestovaPluginRegistrar* registrar, void* plugin,
                           void (*destroyPlugin)(void*)) noexcept;

    BinaryMessenger& m_messenger;
    std::string m_name;
    KestovaPluginRegistrar m_registrar{};
    std::set<std::string> m_channels;
    std::vector<OwnedPlugin> m_plugins;
};

}  // namespace kestova::channel
