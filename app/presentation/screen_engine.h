#pragma once

class QQmlEngine;

namespace kestova {

// One look on every platform: the screens draw their own dark theme over the controls' basic
// style. Set once per process, before the first control is loaded (Qt refuses a change after).
void useScreenStyle();

// Lets `engine` find what the screens use: the module's screens in every folder, the pictures
// of "image://kestova/...", and the bundled type faces.
void prepareScreenEngine(QQmlEngine& engine);

}  // namespace kestova
