import QtQuick
import QtQuick.Controls
import Kestova

// The root component: applies the language and appearance values and rebuilds the screens
// below when the theme changes.
Item {
    id: root
    objectName: "kestovaApp"

    Rectangle {
        anchors.fill: parent
        color: AppColors.background
        Behavior on color { ColorAnimation { duration: AppTheme.themeAnimationMs } }
    }

    // The gate sits under a key derived from the theme: a theme change discards every screen
    // below it and builds them anew.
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

    Component {
        id: gateComponent
        AppGate {}
    }

    SnackBar {
        id: snackBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
    }

    Connections {
        target: RootNavigation
        function onSnackRequested(message) { snackBar.show(message) }
    }
}
