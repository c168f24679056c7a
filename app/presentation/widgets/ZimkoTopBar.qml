import QtQuick
import QtQuick.Controls
import Kestova

// The top bar of every page below home: back at the start, the title centred, and the page's
// actions at the end.
Rectangle {
    id: bar
    property string title
    default property alias actions: actionsRow.data
    signal backClicked()

    implicitHeight: 56
    color: AppColors.background

    AbstractButton {
        id: backButton
        objectName: "topBarBack"
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        width: 40
        height: 40
        Accessible.name: S.back
        onClicked: bar.backClicked()
        background: Rectangle {
            radius: 10
            color: AppColors.backgroundVariant
            opacity: backButton.down ? 0.7 : 1
        }
        contentItem: Item {
            AppIcon {
                anchors.centerIn: parent
                name: "icons/arrow_left.svg"
                size: 20
            }
        }
    }
    Label {
        objectName: "topBarTitle"
        anchors.centerIn: parent
        // Centred on the bar, clear of the buttons on either side.
        width: Math.max(0, parent.width - 2 * Math.max(backButton.width + 16, actionsRow.width + 12))
        horizontalAlignment: Text.AlignHCenter
        text: bar.title
        elide: Text.ElideRight
        color: AppColors.onSurface
        font.family: AppTheme.fontFamily
        font.pixelSize: AppTheme.titleSize * AppTheme.textScale
        font.bold: true
    }
    Row {
        id: actionsRow
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 0
    }
}
