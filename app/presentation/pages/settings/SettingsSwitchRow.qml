import QtQuick
import QtQuick.Controls
import Kestova

// A row with a switch: a tap on the switch or anywhere on the row asks for the opposite value.
ItemDelegate {
    id: row
    property string iconName
    property string title
    property string subtitle
    property bool value
    signal toggleRequested(bool value)

    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(56, texts.implicitHeight + 24)
    Accessible.role: Accessible.CheckBox
    Accessible.name: title
    Accessible.description: subtitle
    Accessible.checked: value
    onClicked: row.toggleRequested(!row.value)
    background: Rectangle { color: row.down ? AppColors.separator : "transparent" }
    contentItem: Item {
        implicitHeight: texts.implicitHeight
        SettingsIcon {
            id: icon
            anchors.left: parent.left
            anchors.top: parent.top
            iconName: row.iconName
        }
        Column {
            id: texts
            anchors.left: icon.right
            anchors.leftMargin: 12
            anchors.right: toggle.left
            anchors.rightMargin: 8
            spacing: 4
            Text {
                width: parent.width
                text: row.title
                wrapMode: Text.Wrap
                color: AppColors.onSurface
                font.family: AppTheme.fontFamily
                font.pixelSize: 15 * AppTheme.textScale
                font.weight: Font.Medium
            }
            Text {
                width: parent.width
                text: row.subtitle
                wrapMode: Text.Wrap
                color: AppColors.secondaryGray
                font.family: AppTheme.fontFamily
                font.pixelSize: 12 * AppTheme.textScale
                lineHeight: AppTheme.lineHeight
            }
        }
        Switch {
            id: toggle
            objectName: row.objectName + "Switch"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            checked: row.value
            Accessible.name: row.title
            palette.highlight: AppColors.primaryEnd
            palette.dark: AppColors.primaryEnd
            // The row decides: the switch shows the value it is given, not its own.
            onToggled: {
                checked = Qt.binding(() => row.value)
                row.toggleRequested(!row.value)
            }
        }
    }
}
