#pragma once

#include <QCoroTask>

#include <chrono>

class QQuickView;

namespace kestova {

struct AppStartTimings {
    // The language and appearance preload's bound before the first screen.
    std::chrono::milliseconds preload{800};
};

// The module's entry: the start sequence. Shows the root component in `view` (and the view
// itself) once the preload is done, and runs the cold start after the first frame.
QCoro::Task<> appMain(QQuickView& view, AppStartTimings timings = {});

// The root component's address inside the module.
const char* rootComponentUrl();

}  // namespace kestova
