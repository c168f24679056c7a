import QtQuick
import QtQuick.Controls
import Kestova

// The first component below the root: holds the root navigator with the home page.
Item {
    id: gate
    objectName: "appGate"

    // Each build of the gate (at start, and after a theme change) starts the catalog.
    Component.onCompleted: AppGateModel.started()

    StackView {
        id: navigator
        objectName: "rootNavigator"
        anchors.fill: parent
        initialItem: HomePage {}
    }
}
