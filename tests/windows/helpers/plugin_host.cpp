// Stands in for the desktop host around the plugin.
//   plugin_host exit|exitprocess|terminate|wait
//       registers the plugin like the real host, starts two children, assigns the first to the
//       job and prints "assigned <pid>" and "free <pid>". Then, once a line arrives on standard
//       input (not in "wait"), returns from main, calls ExitProcess, or terminates itself; in
//       "wait" it sleeps until it is ended from outside.
//   plugin_host child
//       sleeps until it is ended.
//   plugin_host watch <assigned> <free>
//       exit code 0 when the process <assigned> has ended (waiting at most 10 s) and <free>
//       still runs; <free> is ended in every case.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "channel/host_plugin_registrar.h"
#include "channel/method_channel.h"
#include "plugin/kestova_tunnel_desktop_plugin_c_api.h"

namespace {

PROCESS_INFORMATION startChild() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring commandLine = L"\"" + std::wstring(path) + L"\" child";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(path, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
        info.dwProcessId = 0;
    }
    return info;
}

int watch(DWORD assignedPid, DWORD freePid) {
    HANDLE assigned = OpenProcess(SYNCHRONIZE, FALSE, assignedPid);
    HANDLE free = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, freePid);
    // A process that cannot be opened any more has ended.
    const ULONGLONG start = GetTickCount64();
    const bool assignedEnded = !assigned || WaitForSingleObject(assigned, 10000) == WAIT_OBJECT_0;
    std::printf("waited %llu ms for the assigned child\n", GetTickCount64() - start);
    const bool freeRuns = free && WaitForSingleObject(free, 0) == WAIT_TIMEOUT;
    if (free) {
        TerminateProcess(free, 1);
        CloseHandle(free);
    }
    if (assigned) CloseHandle(assigned);
    if (!assignedEnded) std::printf("the assigned child outlived its host\n");
    if (!freeRuns) std::printf("a child that was never assigned was ended\n");
    return assignedEnded && freeRuns ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "wait";
    if (mode == "child") {
        Sleep(INFINITE);
        return 0;
    }
    if (mode == "watch" && argc == 4) {
        return watch(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)),
                     static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10)));
    }

    using namespace kestova::channel;
    BinaryMessenger messenger;
    HostPluginRegistrar registrar(messenger, "KestovaTunnelDesktopPluginCApi");
    KestovaTunnelDesktopPluginCApiRegisterWithRegistrar(registrar.handle());

    const PROCESS_INFORMATION assigned = startChild();
    const PROCESS_INFORMATION free = startChild();
    if (!assigned.dwProcessId || !free.dwProcessId) {
        std::printf("failed to start children\n");
        return 2;
    }
    EncodableMap arguments;
    arguments.emplace("pid", static_cast<std::int64_t>(assigned.dwProcessId));
    MethodResponse response;
    MethodChannel(messenger, "kestova/desktop")
        .invokeMethod("assignPidToJob", arguments, [&](MethodResponse r) { response = r; });
    if (response != MethodResponse::success(true)) {
        std::printf("failed %s\n", response.describe().c_str());
        TerminateProcess(assigned.hProcess, 1);
        TerminateProcess(free.hProcess, 1);
        return 2;
    }
    std::printf("assigned %lu\nfree %lu\n", assigned.dwProcessId, free.dwProcessId);
    std::fflush(stdout);

    if (mode == "wait") {
        Sleep(INFINITE);
        return 0;
    }
    char line[16];
    std::fgets(line, sizeof(line), stdin);
    if (mode == "exitprocess") ExitProcess(0);
    if (mode == "terminate") TerminateProcess(GetCurrentProcess(), 3);
    return 0;
}
