#pragma once

#include <QQuickItem>
#include <QString>

namespace kestova::test {

// The first item of that object name in the visual tree below `root` (delegates of views and
// the items of open popups are found too: they are not QObject children of the page), shown
// items before hidden ones.
inline QQuickItem* findItem(QQuickItem* root, const QString& name, bool visibleOnly = false) {
    if (!root) return nullptr;
    QQuickItem* hidden = nullptr;
    QList<QQuickItem*> queue{root};
    while (!queue.isEmpty()) {
        QQuickItem* item = queue.takeFirst();
        if (item->objectName() == name) {
            if (item->isVisible()) return item;
            if (!hidden) hidden = item;
        }
        queue.append(item->childItems());
    }
    return visibleOnly ? nullptr : hidden;
}

}  // namespace kestova::test
