import QtQuick
import Kestova

// A settings row's icon: white on a small square of the primary gradient.
Rectangle {
    property string iconName
    width: 32
    height: 32
    radius: 9
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: AppColors.primaryBegin }
        GradientStop { position: 1; color: AppColors.primaryEnd }
    }
    AppIcon {
        anchors.centerIn: parent
        name: parent.iconName
        size: 20
    }
}
