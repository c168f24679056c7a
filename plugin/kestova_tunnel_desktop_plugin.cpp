/*
 * Answers method calls on the plugin's channel. resourcesPath returns a fixed string, and
 * assignPidToJob validates a pid from the argument map before passing it to assignProcessToJob.
 * Any other method is reported as not implemented. The exported C function wraps the host's
 * registrar, creates the plugin, installs a handler that forwards every call to it, and gives the
 * plugin to the registrar.
 */
#include "plugin/kestova_tunnel_desktop_plugin.h"

#include <cstdint>
#include <memory>
#include <string>

#include "plugin/job_object.h"
#include "plugin/kestova_tunnel_desktop_plugin_c_api.h"

namespace kestova::kestova_tunnel_desktop {

namespace {

constexpr const char* invalidArgs = "invalid_args";

// Checks the arguments before anything reaches the operating system.
void assignPidToJob(const channel::EncodableValue& arguments, const channel::MethodResult& result) {
    // Each failed check answers invalid_args and returns before any operating-system call.
    const auto* map = arguments.getIf<channel::EncodableMap>();
    if (!map) {
        result.error(invalidArgs, std::string("expected a map with `pid`"));
        return;
    }
    const auto found = map->find(channel::EncodableValue("pid"));
    if (found == map->end()) {
        result.error(invalidArgs, std::string("missing `pid`"));
        return;
    }
    std::int64_t value = 0;
    // Both 32- and 64-bit integers are accepted; any other type, such as a string or a double, is
    // rejected.
    if (const auto* small = found->second.getIf<std::int32_t>()) {
        value = *small;
    } else if (const auto* large = found->second.getIf<std::int64_t>()) {
        value = *large;
    } else {
        result.error(invalidArgs, std::string("`pid` must be an int"));
        return;
    }
    // Process ids are 32-bit: only the low half counts, read as signed.
    const auto pid = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    // Example: 4294967297 keeps its low half, 1, and passes; 4294967295 reads as -1 and is
    // rejected here, as is 0.
    if (pid <= 0) {
        result.error(invalidArgs, std::string("`pid` must be > 0"));
        return;
    }
    // Zero means the process joined the job; any other value is the operating system's error code
    // and is passed back only inside the message text.
    const std::uint32_t code = assignProcessToJob(pid);
    if (code == 0) {
        result.success(true);
    } else {
        result.error("assign_failed",
                     "AssignProcessToJobObject failed (Win32 error " + std::to_string(code) + ")");
    }
}

}  // namespace

KestovaTunnelDesktopPlugin::~KestovaTunnelDesktopPlugin() = default;

void KestovaTunnelDesktopPlugin::registerWithRegistrar(channel::PluginRegistrarWrapper& registrar) {
    channel::MethodChannel channel(registrar.messenger(), channelName);
    auto plugin = std::make_unique<KestovaTunnelDesktopPlugin>();
    // The registrar removes this handler before it destroys the plugin, so the pointer stays
    // valid for every call.
    channel.setMethodCallHandler([plugin = plugin.get()](const channel::MethodCall& call,
                                                         const channel::MethodResult& result) {
        plugin->handleMethodCall(call, result);
    });
    // The handler has already captured the raw pointer, so moving ownership leaves that pointer
    // pointing at the same object.
    registrar.addPlugin(std::move(plugin));
}

void KestovaTunnelDesktopPlugin::handleMethodCall(const channel::MethodCall& call,
                                                  const channel::MethodResult& result) const {
    if (call.method == "resourcesPath") {
        result.success(channel::EncodableValue("resources/64"));
    } else if (call.method == "assignPidToJob") {
        assignPidToJob(call.arguments, result);
    } else {
        result.notImplemented();
    }
}

}  // namespace kestova::kestova_tunnel_desktop

extern "C" void KestovaTunnelDesktopPluginCApiRegisterWithRegistrar(
    KestovaPluginRegistrarRef registrar) {
    try {
        kestova::channel::PluginRegistrarWrapper wrapper(registrar);
        // An invalid registrar leaves the channel without a handler, the same outcome as a caught
        // exception.
        if (!wrapper.isValid()) return;
        kestova::kestova_tunnel_desktop::KestovaTunnelDesktopPlugin::registerWithRegistrar(wrapper);
    } catch (...) {
        // Nothing may unwind into the host; without registration the channel has no handler.
    }
}
