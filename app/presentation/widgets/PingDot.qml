import QtQuick
import Kestova

// A small glowing dot for a server's reachability: green when it answered, red when it did
// not, yellow while checking (pulsing) or unknown.
Item {
    id: dot
    // "unknown", "checking", "ok" or "fail".
    property string status: "unknown"
    property int size: 9

    readonly property color tone: status === "ok" ? AppColors.connectedGreen
                                : status === "fail" ? AppColors.disconnectedRed
                                : AppColors.connectingYellow
    readonly property bool pulsing: status === "checking"

    width: size
    height: size

    Rectangle {
        anchors.centerIn: parent
        width: dot.size * 2
        height: width
        radius: width / 2
        color: dot.tone
        opacity: 0.25
    }
    Rectangle {
        id: core
        anchors.fill: parent
        radius: width / 2
        color: dot.tone
    }

    SequentialAnimation on opacity {
        running: dot.pulsing
        loops: Animation.Infinite
        onStopped: dot.opacity = 1
        NumberAnimation { to: 0.25; duration: 700; easing.type: Easing.InOutQuad }
        NumberAnimation { to: 1.0; duration: 700; easing.type: Easing.InOutQuad }
    }
}
