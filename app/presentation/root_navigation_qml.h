#pragma once

#include <QQmlEngine>

#include "core/navigation/root_navigation.h"

namespace kestova {

// Screens see the registry's RootNavigation as the singleton "RootNavigation".
struct RootNavigationQml {
    Q_GADGET
    QML_FOREIGN(kestova::RootNavigation)
    QML_NAMED_ELEMENT(RootNavigation)
    QML_SINGLETON

public:
    static RootNavigation* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);
};

}  // namespace kestova
