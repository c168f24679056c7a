// Usage: plugin_test_host wait|exit|abort   registers the plugin like the real host, starts two
//                                          children, assigns the first to the job, prints
//                                          "assigned <pid>" and "free <pid>", then waits to be
//                                          killed, exits normally or aborts.
//        plugin_test_host child            sleeps until killed.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "channel/host_plugin_registrar.h"
#include "channel/method_channel.h"
#include "plugin/kestova_tunnel_desktop_plugin_c_api.h"

// Passed to posix_spawn so the children inherit this process's environment.
extern char** environ;

namespace {

// Starts a copy of this same program in child mode by running /proc/self/exe, and returns -1 when
// spawning fails.
pid_t spawnChild() {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Children write to /dev/null, so only the host's own lines reach whoever reads its output.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    char name[] = "plugin_test_host";
    char mode[] = "child";
    char* args[] = {name, mode, nullptr};
    pid_t pid = -1;
    const int error = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

}  // namespace

int main(int argc, char** argv) {
    // With no argument the host acts as in wait mode.
    const std::string mode = argc > 1 ? argv[1] : "wait";
    if (mode == "child") {
        // Child mode just sleeps in pause until a signal ends it.
        for (;;) pause();
    }

    using namespace kestova::channel;
    BinaryMessenger messenger;
    HostPluginRegistrar registrar(messenger, "KestovaTunnelDesktopPluginCApi");
    KestovaTunnelDesktopPluginCApiRegisterWithRegistrar(registrar.handle());

    const pid_t assigned = spawnChild();
    const pid_t free = spawnChild();
    if (assigned <= 0 || free <= 0) {
        std::printf("failed to start children\n");
        return 2;
    }
    EncodableMap arguments;
    // The pid is sent as a 64-bit integer, a width the plugin also accepts.
    arguments.emplace("pid", static_cast<std::int64_t>(assigned));
    MethodResponse response;
    // The response is read right after the call, which relies on the plugin answering before
    // invokeMethod returns.
    MethodChannel(messenger, "kestova/desktop")
        .invokeMethod("assignPidToJob", arguments, [&](MethodResponse r) { response = r; });
    if (response != MethodResponse::success(true)) {
        std::printf("failed %s\n", response.describe().c_str());
        // On failure both children are killed so that none is left behind; exit code 2 marks the
        // failure.
        kill(assigned, SIGKILL);
        kill(free, SIGKILL);
        return 2;
    }
    std::printf("assigned %d\nfree %d\n", static_cast<int>(assigned), static_cast<int>(free));
    // Flushed before waiting or aborting, because the reader needs these lines and abort does not
    // flush stdio buffers.
    std::fflush(stdout);

    if (mode == "exit") return 0;
    if (mode == "abort") {
        // A core limit of zero stops the deliberate abort from leaving a core dump.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        std::abort();
    }
    for (;;) pause();
}
