import QtQuick
import Kestova

// One of the program's vector icons, drawn at its size in one colour.
Image {
    id: icon
    // Path under the program's assets, e.g. "icons/material/pause.svg".
    property string name
    property color color: AppColors.onSurface
    property real size: 24

    width: size
    height: size
    sourceSize: Qt.size(size * 2, size * 2)
    fillMode: Image.PreserveAspectFit
    asynchronous: true
    source: name.length > 0
            ? "image://kestova/assets/" + name + "?tint=" + encodeURIComponent(color.toString())
            : ""
}
