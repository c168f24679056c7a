import QtQuick
import Kestova

// Sits directly above the home page and acts on the client's own links while it is shown.
Item {
    id: wrapper
    objectName: "deeplinkConfigureListener"

    default property alias content: holder.data
    readonly property alias busy: listener.busy

    DeeplinkListener {
        id: listener
        objectName: "deeplinkListener"
    }

    Item {
        id: holder
        anchors.fill: parent
    }
}
