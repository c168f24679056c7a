#pragma once

#include <QCoroTask>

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

// The module's answer to the window's close request: the shutdown teardown, bounded (20 s).
// The host hides the window at once and ends the process when this completes.
QCoro::Task<> appClose();

// The root component's address inside the module.
const char* rootComponentUrl();

}  // namespace kestova
