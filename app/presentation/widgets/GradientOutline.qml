import QtQuick
import Kestova

// A rounded shape outlined with the primary gradient and filled with `fill`; with no outline
// width it is filled with the gradient itself.
Rectangle {
    id: outline
    property color fill: AppColors.backgroundVariant
    property real outlineWidth: 1.5

    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: AppColors.primaryBegin }
        GradientStop { position: 1; color: AppColors.primaryEnd }
    }

    Rectangle {
        anchors.fill: parent
        anchors.margins: outline.outlineWidth
        visible: outline.outlineWidth > 0
        radius: Math.max(0, outline.radius - outline.outlineWidth)
        color: outline.fill
    }
}
