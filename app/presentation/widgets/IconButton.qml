import QtQuick
import QtQuick.Controls
import Kestova

// A round icon button with a tooltip that is also its accessible name.
ToolButton {
    id: button
    property string iconName
    property color iconColor: AppColors.onSurface
    property string tip

    implicitWidth: 40
    implicitHeight: 40
    Accessible.name: tip
    ToolTip.visible: hovered && tip.length > 0
    ToolTip.text: tip
    ToolTip.delay: 500

    contentItem: Item {
        AppIcon {
            anchors.centerIn: parent
            name: button.iconName
            color: button.iconColor
            size: 22
        }
    }
    background: Rectangle {
        radius: width / 2
        color: button.down ? AppColors.separator : "transparent"
    }
}
