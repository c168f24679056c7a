// A Windows service for the exit cleanup's tests: test_service <name> obeying|stubborn|starting
//   obeying   stops when asked;
//   stubborn  answers a stop with "stop pending" and never stops (ended by the test);
//   starting  stays "start pending" and accepts no control (ended by the test).
#include <windows.h>

#include <string>

namespace {

std::wstring g_name;
std::wstring g_behaviour;
SERVICE_STATUS_HANDLE g_handle = nullptr;
HANDLE g_stopped = nullptr;

void report(DWORD state, DWORD accepted) {
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = accepted;
    status.dwWaitHint = state == SERVICE_STOP_PENDING ? 60000 : 0;
    SetServiceStatus(g_handle, &status);
}

DWORD WINAPI control(DWORD code, DWORD, LPVOID, LPVOID) {
    if (code == SERVICE_CONTROL_STOP) {
        if (g_behaviour == L"stubborn") {
            report(SERVICE_STOP_PENDING, 0);
        } else {
            SetEvent(g_stopped);
        }
        return NO_ERROR;
    }
    return code == SERVICE_CONTROL_INTERROGATE ? NO_ERROR : ERROR_CALL_NOT_IMPLEMENTED;
}

void WINAPI serviceMain(DWORD, LPWSTR*) {
    g_handle = RegisterServiceCtrlHandlerExW(g_name.c_str(), control, nullptr);
    if (!g_handle) return;
    if (g_behaviour == L"starting") {
        report(SERVICE_START_PENDING, 0);
    } else {
        report(SERVICE_RUNNING, SERVICE_ACCEPT_STOP);
    }
    WaitForSingleObject(g_stopped, INFINITE);
    report(SERVICE_STOPPED, 0);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 64;
    g_name = argv[1];
    g_behaviour = argv[2];
    g_stopped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::wstring name = g_name;
    SERVICE_TABLE_ENTRYW table[] = {{name.data(), serviceMain}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
