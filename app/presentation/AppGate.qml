import QtQuick
import QtQuick.Controls
import Kestova

// The first component below the root: holds the root navigator with the home page.
Item {
    id: gate
    objectName: "appGate"

    StackView {
        id: navigator
        objectName: "rootNavigator"
        anchors.fill: parent
        initialItem: HomePage {}
    }
}
