import QtQuick
import QtQuick.Controls
import Kestova

// A group's title and its ping button.
Item {
    id: header
    property string title
    property bool showPing: true
    property bool busy: false
    property bool highlighted: false
    property bool tappable: false
    signal pingClicked()

    implicitHeight: 48

    Text {
        anchors.left: parent.left
        anchors.leftMargin: 4
        anchors.right: pingButton.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: header.title
        elide: Text.ElideRight
        maximumLineCount: 1
        textFormat: Text.PlainText
        color: AppColors.secondaryGray
        font.family: AppTheme.fontFamily
        font.pixelSize: AppTheme.greetingSize * AppTheme.textScale
        font.weight: Font.Medium
    }
    AbstractButton {
        id: pingButton
        objectName: header.objectName + "_ping"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: 36
        height: 36
        visible: header.showPing
        enabled: header.tappable
        Accessible.name: S.checkPing
        onClicked: header.pingClicked()
        background: Rectangle {
            radius: width / 2
            color: AppColors.backgroundVariant
        }
        contentItem: Item {
            BusyIndicator {
                anchors.centerIn: parent
                palette.dark: AppColors.onSurface
                width: 22
                height: 22
                // The style's padding would leave the dots too small to be drawn at this size.
                padding: 0
                running: header.busy
                visible: header.busy
            }
            AppIcon {
                anchors.centerIn: parent
                visible: !header.busy
                name: "icons/material/speed.svg"
                color: header.highlighted ? AppColors.onSurface : AppColors.secondaryGray
                size: 20
            }
        }
    }
}
