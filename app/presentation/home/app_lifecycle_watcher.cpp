#include "presentation/home/app_lifecycle_watcher.h"

#include <QGuiApplication>

namespace kestova {

AppLifecycleWatcher::AppLifecycleWatcher(QObject* parent) : QObject(parent) {
    // Only a return after leaving counts: the first activation of the window is no resume.
    if (qGuiApp) {
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                &AppLifecycleWatcher::onStateChanged);
    }
}

void AppLifecycleWatcher::onStateChanged(Qt::ApplicationState state) {
    if (state != Qt::ApplicationActive) {
        m_away = true;
        return;
    }
    if (!m_away) return;
    m_away = false;
    emit resumed();
}

}  // namespace kestova
