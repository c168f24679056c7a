import QtQuick
import QtQuick.Controls
import Kestova

// A short message at the bottom of the window.
Rectangle {
    id: bar
    objectName: "snackBar"
    property alias text: label.text
    property int displayMs: 4000

    function show(message) {
        label.text = message
        bar.visible = true
        hideTimer.restart()
    }

    visible: false
    height: label.implicitHeight + 28
    radius: 8
    color: AppColors.backgroundVariant

    Text {
        id: label
        objectName: "snackText"
        anchors.fill: parent
        anchors.margins: 14
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
        color: "white"
        font.family: AppTheme.fontFamily
        font.pixelSize: AppTheme.snackSize * AppTheme.textScale
        font.weight: Font.Medium
    }

    Timer {
        id: hideTimer
        interval: bar.displayMs
        onTriggered: bar.visible = false
    }
}
