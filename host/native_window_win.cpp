/*
 * Reads the user's light or dark app theme from the registry and mirrors it in a window's title
 * bar through DWM. It also sorts native messages into session end and theme change, so an event
 * filter can close the program or apply the title bar again.
 */
#include "native_window.h"

// windows.h first: the other Windows headers build on it.
#include <windows.h>

#include <dwmapi.h>

#include <cwchar>

namespace kestova::host {

namespace {
// DWMWA_USE_IMMERSIVE_DARK_MODE; older SDK headers lack the name.
constexpr DWORD immersiveDarkMode = 20;
}  // namespace

std::optional<bool> appsUseLightTheme() {
    DWORD light = 1;
    DWORD size = sizeof(light);
    // With RRF_RT_REG_DWORD a value of any other type fails the read, so it gives nullopt instead
    // of misread bytes.
    if (RegGetValueW(
            HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
            L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return light != 0;
}

void applyTitleBarTheme(void* window) {
    const std::optional<bool> light = appsUseLightTheme();
    if (!light) return;
    // Dark mode is on exactly when the registry value is 0, which means apps use the dark theme.
    const BOOL dark = *light ? FALSE : TRUE;
    DwmSetWindowAttribute(static_cast<HWND>(window), immersiveDarkMode, &dark, sizeof(dark));
}

NativeMessage classifyNativeMessage(const void* message, void** window) {
    const MSG* msg = static_cast<const MSG*>(message);
    // window is optional; passing null skips reporting the HWND.
    if (window) *window = msg->hwnd;
    switch (msg->message) {
        case WM_ENDSESSION:
            // A zero wParam means the session end was cancelled, so it is not treated as ending.
            return msg->wParam != 0 ? NativeMessage::sessionEnding : NativeMessage::other;
        case WM_DWMCOLORIZATIONCOLORCHANGED:
            return NativeMessage::themeChanged;
        case WM_SETTINGCHANGE: {
            // A switch between light and dark apps arrives as this broadcast.
            const auto* area = reinterpret_cast<const wchar_t*>(msg->lParam);
            // lParam can be null for this broadcast, so it is checked before the string
            // comparison.
            if (area && std::wcscmp(area, L"ImmersiveColorSet") == 0) {
                return NativeMessage::themeChanged;
            }
            return NativeMessage::other;
        }
        default:
            return NativeMessage::other;
    }
}

}  // namespace kestova::host
