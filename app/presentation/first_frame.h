#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

namespace kestova {

// The window's first frame as a point of the start. Work that can wait (the catalog's start
// and what the home screen then builds) is held until the frame has been drawn, so that only
// the first screen's own making stands between the program's start and a window that shows
// something.
class FirstFrame {
public:
    static FirstFrame& instance();

    // A new start: no frame drawn yet; work held for an earlier start is dropped.
    void reset();
    // The window has drawn its first frame: held work runs next from the event loop, in the
    // order it was held.
    void markShown();
    bool isShown() const { return m_shown; }
    // Runs `work` from the event loop once the first frame has been drawn (soon when it
    // already has); dropped when `context` goes away before.
    void whenShown(QObject* context, std::function<void()> work);

private:
    struct Held {
        QPointer<QObject> context;
        std::function<void()> work;
    };
    static void post(const Held& held);

    bool m_shown = false;
    std::vector<Held> m_held;
};

}  // namespace kestova
