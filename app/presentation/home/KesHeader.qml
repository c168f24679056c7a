import QtQuick
import Kestova

// The header of the home and key entry screens: the mark, the brand text and the settings
// button in the top leading corner.
Item {
    id: header
    objectName: "kesHeader"
    signal settingsRequested()

    readonly property int settingsSide: 40
    implicitHeight: 100

    Image {
        id: mark
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        height: 60
        width: height
        sourceSize.height: height * 3
        fillMode: Image.PreserveAspectFit
        source: "qrc:/Kestova/assets/images/new_kestova_head.png"
    }

    // One text in two runs: the first letter in the primary colour, the rest in white.
    Text {
        objectName: "brandText"
        anchors.top: mark.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        textFormat: Text.StyledText
        text: "<font color=\"" + AppColors.primary + "\">" + AppTheme.brandName.charAt(0)
              + "</font>" + AppTheme.brandName.substring(1)
        color: AppColors.onSurface
        font.family: AppTheme.brandFontFamily
        font.pixelSize: 26 * AppTheme.textScale
        font.weight: Font.DemiBold
        maximumLineCount: 1
        Accessible.name: AppTheme.brandName
    }

    Rectangle {
        objectName: "settingsButton"
        anchors.left: parent.left
        anchors.top: parent.top
        width: header.settingsSide
        height: header.settingsSide
        radius: 12
        color: AppColors.backgroundVariant
        Accessible.role: Accessible.Button
        Accessible.name: S.settings
        Accessible.onPressAction: header.settingsRequested()

        Image {
            anchors.centerIn: parent
            width: 22
            height: 22
            sourceSize: Qt.size(width * 2, height * 2)
            source: "qrc:/Kestova/assets/icons/settings_ic.svg"
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: header.settingsRequested()
        }
    }
}
