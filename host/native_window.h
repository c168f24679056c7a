#pragma once

// The top-level window's Windows details. Plain C++ and Win32, no Qt.
#ifdef _WIN32

#include <optional>

namespace kestova::host {

// The user's app theme: "AppsUseLightTheme" under the current user's personalisation key, true
// for light. Empty when the value is missing or not a DWORD.
std::optional<bool> appsUseLightTheme();

// Follows the user's app theme in the title bar: reads "AppsUseLightTheme" and sets the
// window's immersive dark mode (DWM attribute 20) when it is 0, clears it otherwise. When the
// value cannot be read, nothing changes. `window` is the HWND.
void applyTitleBarTheme(void* window);

enum class NativeMessage {
    other,
    sessionEnding,  // WM_ENDSESSION with a non-zero first parameter: the session ends
    themeChanged,   // colourisation or the app theme changed: apply the title bar again
};

// What a message of the native event loop (a MSG) means to the host; `window` receives its
// HWND.
NativeMessage classifyNativeMessage(const void* message, void** window);

}  // namespace kestova::host

#endif
