import QtQuick
import Kestova

// Sits directly above the home page and acts on the client's own links while it is shown.
Item {
    id: wrapper
    objectName: "deeplinkConfigureListener"

    default property alias content: holder.data
    readonly property alias busy: listener.busy
    // The host a link asks about before it replaces the stored servers; empty when none does.
    readonly property alias consentHost: listener.consentHost

    function answerConsent(replace) { listener.answerConsent(replace) }

    DeeplinkListener {
        id: listener
        objectName: "deeplinkListener"
    }

    Item {
        id: holder
        anchors.fill: parent
    }
}
