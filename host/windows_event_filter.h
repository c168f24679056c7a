#pragma once

#include <QAbstractNativeEventFilter>

#include <functional>

namespace kestova::host {

// The Windows messages the host acts on besides Qt's own handling: the end of the session
// (WM_ENDSESSION with a non-zero first parameter: the process may be ended as soon as it is
// handled) and a change of colourisation or app theme (the title bar follows).
class WindowsEventFilter : public QAbstractNativeEventFilter {
public:
    WindowsEventFilter(std::function<void()> sessionEnding,
                       std::function<void(void* window)> themeChanged);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    std::function<void()> m_sessionEnding;
    std::function<void(void*)> m_themeChanged;
};

}  // namespace kestova::host
