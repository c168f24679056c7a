#pragma once

#include <QQuickView>
#include <QSize>

#include <memory>

#include "presentation/screen_engine.h"

namespace kestova::test {

// A window whose engine finds the module's screens, pictures and type faces, in the controls'
// style, as the app's window does.
inline std::unique_ptr<QQuickView> moduleView(QSize size) {
    useScreenStyle();
    auto view = std::make_unique<QQuickView>();
    prepareScreenEngine(*view->engine());
    view->resize(size);
    return view;
}

}  // namespace kestova::test
