/*
 * Forwards two kinds of Windows message to the callbacks given at construction.
 * classifyNativeMessage sorts each raw MSG, and the theme callback receives the window that the
 * message names.
 */
#include "windows_event_filter.h"

#include "native_window.h"

namespace kestova::host {

WindowsEventFilter::WindowsEventFilter(std::function<void()> sessionEnding,
                                       std::function<void(void* window)> themeChanged)
    : m_sessionEnding(std::move(sessionEnding)), m_themeChanged(std::move(themeChanged)) {}

bool WindowsEventFilter::nativeEventFilter(const QByteArray& eventType, void* message,
                                           qintptr* /*result*/) {
    // Events of any other type pass straight through to Qt.
    if (eventType != "windows_generic_MSG") return false;
    void* window = nullptr;
    switch (classifyNativeMessage(message, &window)) {
        case NativeMessage::sessionEnding:
            m_sessionEnding();
            break;
        case NativeMessage::themeChanged:
            m_themeChanged(window);
            break;
        case NativeMessage::other:
            break;
    }
    // Qt goes on with its own handling in every case.
    return false;
}

}  // namespace kestova::host
