import QtQuick
import Kestova

// Wraps every screen: shows its content unchanged and, when the vendor requires an update,
// the update dialog above it.
Item {
    id: gate
    objectName: "updateGate"

    default property alias content: holder.data

    UpdateGateModel {
        id: model
        objectName: "updateGateModel"
    }

    Item {
        id: holder
        anchors.fill: parent
    }

    Loader {
        objectName: "updateDialogLoader"
        anchors.fill: parent
        z: 1
        active: model.dialogShowing
        sourceComponent: UpdateRequiredDialog { gate: model }
    }
}
