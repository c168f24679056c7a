import QtQuick

// A row's part of a group's block: only the block's outer corners are rounded.
Item {
    id: shape
    property color color
    property real radius: 14
    property bool roundTop: true
    property bool roundBottom: true

    clip: true
    Rectangle {
        x: 0
        y: shape.roundTop ? 0 : -shape.radius
        width: shape.width
        height: shape.height + (shape.roundTop ? 0 : shape.radius) + (shape.roundBottom ? 0 : shape.radius)
        radius: shape.radius
        color: shape.color
    }
}
