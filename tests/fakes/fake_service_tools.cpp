// Stand-ins for the service tools "sc", "powershell", "systemctl" and "taskkill" in tests and
// benchmarks: one program that acts as the tool it is called as (by the name of its link). They
// honour the real tools' command lines, print their kind of output and exit with their codes,
// and keep a TUN service whose state lives in files under $FAKE_SERVICE_DIR:
//
//   state            the service state number (1 stopped … 7 paused); no file: not installed
//   mode             how a start goes: "ok" (default; START_PENDING, then RUNNING), "fail"
//                    (START_PENDING, then STOPPED), "exit" (RUNNING for two queries, then
//                    STOPPED), "hang" (stays START_PENDING), "refuse" (the start request fails)
//   pending-queries  how many queries still see START_PENDING or STOP_PENDING after a start or
//                    stop request (default 0: the next query sees the outcome)
//   garbled          present: "sc query" prints no readable state (the PowerShell fallback runs)
//   powershell-mode  "garbage": Get-Service prints something that is not a number
//   start-answer     "1056": "sc start" answers "already running" whatever the state
//   sc-hang          present: "sc" never answers
//   systemctl-offline   present: every systemctl call prints its text on standard error and
//                    exits with 1, as on a machine where systemd is not running
//   calls            every invocation is appended here, one line each
//   singbox.log      the service's log, in the same folder (the writable folder in tests)
//
// Exit codes above 255 (1056, 1060, …) reach the caller as their low 8 bits outside Windows.
// Plain C++ without Qt: the engine runs these tools many times per connection, and they must
// start quickly.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string g_dir;

std::string path(const std::string& name) {
    return g_dir + "/" + name;
}

bool exists(const std::string& name) {
    return access(path(name).c_str(), F_OK) == 0;
}

std::string readText(const std::string& name, const std::string& fallback = {}) {
    std::ifstream in(path(name));
    if (!in) return fallback;
    std::string text;
    std::getline(in, text);
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

int readNumber(const std::string& name, int fallback) {
    const std::string text = readText(name);
    if (text.empty()) return fallback;
    return std::atoi(text.c_str());
}

void writeText(const std::string& name, const std::string& text) {
    std::ofstream(path(name), std::ios::trunc) << text << '\n';
}

void appendLine(const std::string& name, const std::string& line) {
    std::ofstream(path(name), std::ios::app) << line << '\n';
}

void serviceLog(std::initializer_list<const char*> lines) {
    for (const char* line : lines) appendLine("singbox.log", line);
}

bool installed() {
    return exists("state");
}
int state() {
    return readNumber("state", 1);
}
void setState(int s) {
    writeText("state", std::to_string(s));
}
std::string mode() {
    return readText("mode", "ok");
}

const char* stateName(int s) {
    switch (s) {
        case 1:
            return "STOPPED";
        case 2:
            return "START_PENDING";
        case 3:
            return "STOP_PENDING";
        case 4:
            return "RUNNING";
        case 5:
            return "CONTINUE_PENDING";
        case 6:
            return "PAUSE_PENDING";
        case 7:
            return "PAUSED";
        default:
            return "UNKNOWN";
    }
}

void enterPending(int s) {
    setState(s);
    writeText("pending-left", std::to_string(readNumber("pending-queries", 0)));
}

// Where a pending state ends up.
void settlePending(int s) {
    if (s == 2) {
        const std::string m = mode();
        if (m == "ok" || m == "exit") {
            setState(4);
            writeText("running-queries", "0");
            serviceLog({"INFO[0000] sing-box started (0.21s)"});
        } else if (m == "fail") {
            setState(1);
            serviceLog(
                {"FATAL[0000] start service: start inbound/tun[tun-in]: configure tun "
                 "interface: permission denied"});
        }
    } else if (s == 3) {
        setState(1);
        serviceLog({"INFO[0000] sing-box stopped"});
    }
}

// Answers one query with the state to report, moving the service on as time passes.
int queryState() {
    int s = state();
    if (s == 2 || s == 3) {
        const int left = readNumber("pending-left", 0);
        if (left > 0) {
            writeText("pending-left", std::to_string(left - 1));
        } else {
            settlePending(s);
        }
    }
    s = state();
    // A service that dies soon after it came up: RUNNING is seen twice, then it is gone.
    if (s == 4 && mode() == "exit") {
        const int seen = readNumber("running-queries", 0) + 1;
        writeText("running-queries", std::to_string(seen));
        if (seen >= 2) {
            setState(1);
            serviceLog({"ERROR[0002] inbound/tun[tun-in]: route: lost default interface",
                        "FATAL[0002] sing-box exited: service stopped unexpectedly"});
        }
    }
    return s;
}

enum class StartAnswer { started, alreadyRunning, refused };

StartAnswer requestStart() {
    if (readText("start-answer") == "1056" || state() == 4) return StartAnswer::alreadyRunning;
    if (mode() == "refuse") {
        serviceLog({"FATAL[0000] decode config at tun.json: refused by the stand-in"});
        return StartAnswer::refused;
    }
    serviceLog({"INFO[0000] sing-box starting"});
    enterPending(2);
    return StartAnswer::started;
}

// False when the service was not running.
bool requestStop() {
    if (state() == 1) return false;
    enterPending(3);
    return true;
}

// ---- sc

void scBlock(const std::string& name, int s) {
    std::printf("\r\nSERVICE_NAME: %s \r\n", name.c_str());
    std::printf("        TYPE               : 10  WIN32_OWN_PROCESS  \r\n");
    if (exists("garbled")) {
        std::printf("        СОСТОЯНИЕ          : %d \r\n", s);
    } else {
        std::printf("        STATE              : %d  %s \r\n", s, stateName(s));
    }
    std::printf("                                (STOPPABLE, NOT_PAUSABLE, ACCEPTS_SHUTDOWN)\r\n");
    std::printf("        WIN32_EXIT_CODE    : 0  (0x0)\r\n");
    std::printf("        SERVICE_EXIT_CODE  : 0  (0x0)\r\n");
    std::printf("        CHECKPOINT         : 0x0\r\n");
    std::printf("        WAIT_HINT          : 0x0\r\n");
}

int scMissing(const char* what) {
    std::printf(
        "[SC] %s FAILED 1060:\r\n\r\nThe specified service does not exist as an installed "
        "service.\r\n\r\n",
        what);
    return 1060;
}

int sc(const std::vector<std::string>& args) {
    if (exists("sc-hang")) execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
    const std::string verb = args.size() > 0 ? args[0] : "";
    const std::string name = args.size() > 1 ? args[1] : "";
    if (verb == "query") {
        if (!installed()) return scMissing("EnumQueryServicesStatus:OpenService");
        scBlock(name, queryState());
        return 0;
    }
    if (verb == "start") {
        if (!installed()) return scMissing("StartService: OpenService");
        switch (requestStart()) {
            case StartAnswer::alreadyRunning:
                std::printf(
                    "[SC] StartService FAILED 1056:\r\n\r\nAn instance of the service is "
                    "already running.\r\n\r\n");
                return 1056;
            case StartAnswer::refused:
                std::printf(
                    "[SC] StartService FAILED 1053:\r\n\r\nThe service did not respond to "
                    "the start or control request in a timely fashion.\r\n\r\n");
                return 1053;
            case StartAnswer::started:
                scBlock(name, 2);
                return 0;
        }
    }
    if (verb == "stop") {
        if (!installed()) return scMissing("ControlService: OpenService");
        if (!requestStop()) {
            std::printf(
                "[SC] ControlService FAILED 1062:\r\n\r\nThe service has not been "
                "started.\r\n\r\n");
            return 1062;
        }
        scBlock(name, 3);
        return 0;
    }
    std::printf(
        "DESCRIPTION:\r\n        SC is a command line program used for communicating "
        "with the\r\n        Service Control Manager and services.\r\n");
    return 1639;
}

// ---- powershell -NoProfile -NonInteractive -Command "(Get-Service …).Status.value__"

int powershell(const std::vector<std::string>& args) {
    const std::string command = args.size() > 3 ? args[3] : "";
    if (command.find("Get-Service") == std::string::npos ||
        command.find("Status.value__") == std::string::npos) {
        std::fprintf(stderr, "The term '%s' is not recognized as the name of a cmdlet.\n",
                     command.c_str());
        return 1;
    }
    if (readText("powershell-mode") == "garbage") {
        std::printf("Get-Service : Zugriff verweigert\r\n");
        return 0;
    }
    if (installed()) std::printf("%d\r\n", queryState());
    return 0;
}

// ---- systemctl show/start/stop

const char* activeState(int s) {
    switch (s) {
        case 2:
            return "activating";
        case 3:
            return "deactivating";
        case 4:
            return "active";
        case 1: {
            const std::string m = mode();
            return m == "fail" || m == "exit" ? "failed" : "inactive";
        }
        default:
            return "inactive";
    }
}

std::string wholeFile(const std::string& name) {
    std::ifstream in(path(name));
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int systemctl(const std::vector<std::string>& args) {
    const std::string verb = args.empty() ? "" : args.front();
    const std::string unit = args.empty() ? "" : args.back();
    if (exists("systemctl-offline")) {
        std::fputs(wholeFile("systemctl-offline").c_str(), stderr);
        return 1;
    }
    if (verb == "show") {
        if (!installed()) {
            std::printf("LoadState=not-found\nActiveState=inactive\n");
            return 0;
        }
        std::printf("LoadState=loaded\nActiveState=%s\n", activeState(queryState()));
        return 0;
    }
    if (verb == "start") {
        if (!installed()) {
            std::fprintf(stderr, "Failed to start %s: Unit %s not found.\n", unit.c_str(),
                         unit.c_str());
            return 5;
        }
        if (requestStart() == StartAnswer::refused) {
            std::fprintf(stderr,
                         "Job for %s failed because the control process exited with error "
                         "code.\n",
                         unit.c_str());
            return 1;
        }
        return 0;
    }
    if (verb == "stop") {
        if (!installed()) {
            std::fprintf(stderr, "Failed to stop %s: Unit %s not loaded.\n", unit.c_str(),
                         unit.c_str());
            return 5;
        }
        requestStop();
        return 0;
    }
    std::fprintf(stderr, "Unknown command verb %s.\n", verb.c_str());
    return 1;
}

// ---- taskkill: "/PID <pid> /F /T" ends that process; "/IM xray.exe /F" finds nothing here (no
// process carries a Windows image name), as on a machine without cores.

int taskkill(const std::vector<std::string>& args) {
    const std::string option = args.size() > 0 ? args[0] : "";
    const std::string value = args.size() > 1 ? args[1] : "";
    if (option == "/PID") {
        const long pid = std::atol(value.c_str());
        if (pid > 0 && ::kill(pid_t(pid), 0) == 0) {
            ::kill(pid_t(pid), SIGKILL);
            std::printf(
                "SUCCESS: The process with PID %ld (child process of PID %ld) has been "
                "terminated.\r\n",
                pid, long(getppid()));
            return 0;
        }
        std::printf("ERROR: The process \"%s\" not found.\r\n", value.c_str());
        return 128;
    }
    if (option == "/IM") {
        std::printf("ERROR: The process \"%s\" not found.\r\n", value.c_str());
        return 128;
    }
    std::printf("ERROR: Invalid argument/option - '%s'.\r\n", option.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string tool = argv[0];
    if (const auto slash = tool.rfind('/'); slash != std::string::npos)
        tool = tool.substr(slash + 1);
    const std::vector<std::string> args(argv + 1, argv + argc);

    const char* dir = std::getenv("FAKE_SERVICE_DIR");
    if (!dir || !*dir) {
        std::fprintf(stderr, "%s: FAKE_SERVICE_DIR is not set\n", tool.c_str());
        return 2;
    }
    g_dir = dir;
    std::string call = tool;
    for (const std::string& arg : args) call += " " + arg;
    appendLine("calls", call);

    int code = 2;
    if (tool == "sc") {
        code = sc(args);
    } else if (tool == "powershell") {
        code = powershell(args);
    } else if (tool == "systemctl") {
        code = systemctl(args);
    } else if (tool == "taskkill") {
        code = taskkill(args);
    } else {
        std::fprintf(stderr, "%s: unknown tool\n", tool.c_str());
    }
    std::fflush(stdout);
    return code;
}
