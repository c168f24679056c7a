#pragma once

#include <QQmlEngine>
#include <QQuickView>
#include <QSize>

#include <memory>

#include "presentation/widgets/asset_image_provider.h"

namespace kestova::test {

// A window whose engine finds the module's screens and pictures as the app's window does: the
// module's import path and the asset image provider ("image://kestova/...").
inline std::unique_ptr<QQuickView> moduleView(QSize size) {
    auto view = std::make_unique<QQuickView>();
    view->engine()->addImportPath(QStringLiteral("qrc:/"));
    AssetImageProvider::install(view->engine());
    view->resize(size);
    return view;
}

}  // namespace kestova::test
