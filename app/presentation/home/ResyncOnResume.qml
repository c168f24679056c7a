import QtQuick
import Kestova

// Shows its content unchanged; each return of the application to the foreground fetches the
// subscription again from its saved address.
Item {
    id: resync
    objectName: "resyncOnResume"
    default property alias content: holder.data

    Item {
        id: holder
        anchors.fill: parent
    }

    AppLifecycleWatcher {
        onResumed: AppGateModel.resyncSubscription()
    }
}
