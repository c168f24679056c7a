import QtQuick
import QtQuick.Controls
import Kestova

// A row that runs its action when tapped anywhere: icon, title, trailing arrow.
ItemDelegate {
    id: row
    property string iconName
    property string title

    width: parent ? parent.width : implicitWidth
    implicitHeight: 56
    Accessible.name: title
    background: Rectangle { color: row.down ? AppColors.separator : "transparent" }
    contentItem: Item {
        SettingsIcon {
            id: icon
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            iconName: row.iconName
        }
        Text {
            anchors.left: icon.right
            anchors.leftMargin: 12
            anchors.right: arrow.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: row.title
            elide: Text.ElideRight
            color: AppColors.onSurface
            font.family: AppTheme.fontFamily
            font.pixelSize: 15 * AppTheme.textScale
            font.weight: Font.Medium
        }
        AppIcon {
            id: arrow
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            name: "icons/arrow_right.svg"
            color: AppColors.secondaryGray
            size: 16
        }
    }
}
