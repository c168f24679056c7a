import QtQuick
import Kestova

// Three bars rising and falling in turn, at the trailing end of the power row while on.
Item {
    id: bars
    objectName: "powerLevelBars"
    property bool running: false
    // Answers levelBarHeight(bar, t, min, max).
    property PowerRowModel model
    property real t: 0

    readonly property int barWidth: 3
    readonly property int barGap: 4
    readonly property var minHeights: [7, 16, 10]
    readonly property var maxHeights: [19, 6, 22]
    readonly property var colors: [AppColors.primaryBegin, AppColors.onSurface, AppColors.primaryEnd]

    implicitWidth: 3 * barWidth + 2 * barGap
    implicitHeight: 22

    // One cycle of 900 ms forwards and then backwards.
    SequentialAnimation on t {
        running: bars.running && bars.visible
        loops: Animation.Infinite
        NumberAnimation { from: 0; to: 1; duration: 900 }
        NumberAnimation { from: 1; to: 0; duration: 900 }
    }

    Row {
        anchors.bottom: parent.bottom
        spacing: bars.barGap
        Repeater {
            model: 3
            Rectangle {
                required property int index
                anchors.bottom: parent.bottom
                width: bars.barWidth
                radius: width / 2
                height: bars.model ? bars.model.levelBarHeight(index, bars.t, bars.minHeights[index],
                                                            bars.maxHeights[index])
                                         : bars.minHeights[index]
                color: bars.colors[index]
            }
        }
    }
}
