import QtQuick
import QtQuick.Controls
import Kestova

// The root component: applies the language and appearance values, rebuilds the screens below
// when the theme changes, and puts the update gate around everything the navigator shows.
Item {
    id: root
    objectName: "kestovaApp"

    Rectangle {
        anchors.fill: parent
        color: AppColors.background
        Behavior on color { ColorAnimation { duration: AppTheme.themeAnimationMs } }
    }

    UpdateGate {
        anchors.fill: parent

        // The gate sits under a key derived from the theme: a theme change discards every
        // screen below it and builds them anew.
        Loader {
            id: gateLoader
            objectName: "gateLoader"
            anchors.fill: parent
            property int themeKey: AppTheme.themeId
            sourceComponent: gateComponent
            onThemeKeyChanged: {
                active = false
                active = true
            }
        }

        // Above pages and dialogs, so that a dialog's own messages can be read.
        SnackBar {
            id: snackBar
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: AppTheme.spacing
            z: 2
        }
    }

    Component {
        id: gateComponent
        AppGate {}
    }
}
