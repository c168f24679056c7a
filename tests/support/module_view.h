#pragma once

#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickView>
#include <QSize>

#include <memory>

#include "presentation/app_fonts.h"
#include "presentation/widgets/asset_image_provider.h"

namespace kestova::test {

// A window whose engine finds the module's screens, pictures and type faces as the app's window
// does: the module's import path, the asset image provider ("image://kestova/..."), the
// bundled fonts and the controls' basic style.
inline std::unique_ptr<QQuickView> moduleView(QSize size) {
    registerBundledFonts();
    if (QQuickStyle::name() != QStringLiteral("Basic"))
        QQuickStyle::setStyle(QStringLiteral("Basic"));
    auto view = std::make_unique<QQuickView>();
    view->engine()->addImportPath(QStringLiteral("qrc:/"));
    AssetImageProvider::install(view->engine());
    view->resize(size);
    return view;
}

}  // namespace kestova::test
