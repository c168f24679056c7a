#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>

class QQuickView;

namespace kestova {

struct AppStartTimings {
    // The language and appearance preload's bound before the first screen.
    std::chrono::milliseconds preload{800};
};

// The module's entry: the start sequence. Shows the root component in `view` (and the view
// itself) once the preload is done, and runs the cold start after the first frame.
// `wireServices` is initializeDi() in the product; tests may pass a failing one.
QCoro::Task<> appMain(QQuickView& view, AppStartTimings timings = {},
                      std::function<void()> wireServices = {});

// The root component's address inside the module.
const char* rootComponentUrl();

// What the desktop host hands to the module.

// The link on the host's own command line: the deep-link service's start link.
void setStartLink(const QString& link);
// A link a second start forwarded to this running instance.
void deliverLink(const QString& link);

// The application's own teardown when the program goes away; the host gives it a bounded time
// before its native exit cleanup. `shutdownApp()` runs the installed hook, else the lifecycle
// service's teardown (bounded by the service), and completes at once when there is neither; an
// error is logged, never thrown.
using ShutdownHook = std::function<QCoro::Task<>()>;
void setShutdownHook(ShutdownHook hook);
QCoro::Task<> shutdownApp();

}  // namespace kestova
