#pragma once

#include <QIcon>
#include <QRect>
#include <QSize>

#include <optional>

class QQuickWindow;
class QWindow;

namespace kestova::host {

// The window's size in logical pixels; Qt scales it with the screen's DPI.
inline constexpr QSize hostWindowSize{480, 820};

// Where the window goes: centred in the work area, each offset halved with integer division
// (towards zero); at (10, 10) when no work area is known.
QRect hostWindowPlacement(const std::optional<QRect>& workArea, QSize size = hostWindowSize);

// The application icon in every size we ship, each size read from its file when it is drawn.
QIcon hostWindowIcon();

// Title, fixed size, caption with system menu and minimise button only, placement on the
// primary screen's work area. The icon is the caller's (it can wait for the first frame).
void configureHostWindow(QWindow& window);

// Gives the window (and the application) the icon once the window's first frame is up, queued
// behind the frame's own handlers: the window system takes a copy of every size, which the first
// frame does not need.
void setIconAfterFirstFrame(QQuickWindow& window);

// Brings the window to the user after a later start: restores it when minimised (it comes back
// maximised when it was maximised), raises it and asks for the focus. A window that is not
// shown yet (still starting) or no longer (closing) is left alone.
void bringToFront(QWindow& window);

}  // namespace kestova::host
