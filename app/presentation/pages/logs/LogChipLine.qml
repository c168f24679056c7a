import QtQuick
import Kestova

// One horizontally scrolling line of filter chips.
ListView {
    id: line
    // Chips as the view model lists them: label, on and (for levels) color.
    property var chips: []
    property string namePrefix
    property color defaultTone
    signal toggled(int index)

    orientation: ListView.Horizontal
    spacing: 8
    implicitHeight: 28
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    model: chips
    delegate: LogChip {
        required property var modelData
        required property int index
        objectName: line.namePrefix + modelData.label
        label: modelData.label
        on: modelData.on
        tone: modelData.color !== undefined ? modelData.color : line.defaultTone
        onClicked: line.toggled(index)
    }
}
