/*
 * Gives a test a host for the desktop channel. The constructor registers the real desktop plugin
 * with a registrar bound to the recording messenger and installs that messenger as the platform
 * messenger; the destructor uninstalls it. On "kestova/desktop" the messenger decodes outgoing
 * calls and notes the pid of each assignPidToJob, then passes every message on.
 */
#include "engine/desktop_plugin_host.h"

#include "channel/standard_codec.h"
#include "core/platform/platform_channels.h"
#include "plugin/kestova_tunnel_desktop_plugin_c_api.h"

namespace kestova::test {

// m_messenger is declared before m_registrar, so it already exists when the registrar binds to it.
DesktopPluginHost::DesktopPluginHost() : m_registrar(m_messenger, "kestova_tunnel_desktop_plugin") {
    KestovaTunnelDesktopPluginCApiRegisterWithRegistrar(m_registrar.handle());
    setPlatformMessenger(&m_messenger);
}

DesktopPluginHost::~DesktopPluginHost() {
    // Clears the platform messenger only while it is still this one, leaving in place any other
    // messenger installed since.
    if (platformMessenger() == &m_messenger) setPlatformMessenger(nullptr);
}

void DesktopPluginHost::RecordingMessenger::send(const std::string& channel,
                                                 const channel::ByteBuffer& message,
                                                 channel::BinaryReplyCallback onReply) {
    if (channel == "kestova/desktop") {
        try {
            const channel::MethodCall call =
                channel::StandardMethodCodec::decodeMethodCall(message);
            if (call.method == "assignPidToJob") {
                if (const auto* map = std::get_if<channel::EncodableMap>(&call.arguments)) {
                    const auto it = map->find(channel::EncodableValue("pid"));
                    if (it != map->end()) {
                        if (const auto* p32 = std::get_if<std::int32_t>(&it->second)) pids << *p32;
                        if (const auto* p64 = std::get_if<std::int64_t>(&it->second)) pids << *p64;
                    }
                }
            }
        } catch (const channel::CodecError&) {
            // Not a method call; the handler answers it.
        }
    }
    channel::BinaryMessenger::send(channel, message, std::move(onReply));
}

}  // namespace kestova::test
