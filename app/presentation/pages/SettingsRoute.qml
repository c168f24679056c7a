import QtQuick
import QtQuick.Controls
import Kestova

// What the header's settings button opens: the settings screen. Until it exists this is a
// page with its title and a way back; replace the content here, the home screen pushes this.
Item {
    id: route
    objectName: "settingsRoute"

    AppBackground { anchors.fill: parent }

    Row {
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: 20
        spacing: 12

        Image {
            objectName: "settingsBack"
            width: 28
            height: 28
            sourceSize: Qt.size(width * 2, height * 2)
            source: "qrc:/Kestova/assets/icons/arrow_left.svg"
            Accessible.role: Accessible.Button
            Accessible.name: S.back
            MouseArea {
                anchors.fill: parent
                onClicked: route.StackView.view.pop()
            }
        }
        Text {
            text: S.settings
            color: AppColors.onSurface
            font.family: AppTheme.fontFamily
            font.pixelSize: AppTheme.titleSize * AppTheme.textScale
            font.weight: Font.Medium
        }
    }
}
