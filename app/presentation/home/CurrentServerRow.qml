import QtQuick
import QtQuick.Controls
import Kestova

// The server the next connect uses (or the fastest one); a tap opens the server chooser.
AbstractButton {
    id: row
    objectName: "currentServerRow"
    signal tapped()

    CurrentServerModel { id: current }

    implicitHeight: 68
    padding: 14
    onClicked: row.tapped()

    Accessible.role: Accessible.Button
    Accessible.name: caption.text + " " + name.text

    background: Rectangle {
        radius: 16
        color: AppColors.backgroundVariant
    }

    contentItem: Item {
        CountryFlag {
            id: flag
            objectName: "currentServerFlag"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            size: 36
            code: current.countryCode
            globe: !current.hasServer
        }

        Column {
            anchors.left: flag.right
            anchors.leftMargin: 14
            anchors.right: dot.left
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3

            Text {
                id: caption
                objectName: "currentServerCaption"
                width: parent.width
                text: current.caption
                color: AppColors.secondaryGray
                font.family: AppTheme.fontFamily
                font.pixelSize: 11 * AppTheme.textScale
                font.weight: Font.DemiBold
                font.capitalization: Font.AllUppercase
                font.letterSpacing: 0.8
                elide: Text.ElideRight
            }
            Text {
                id: name
                objectName: "currentServerName"
                width: parent.width
                text: current.name
                color: AppColors.onSurface
                font.family: AppTheme.fontFamily
                font.pixelSize: 16 * AppTheme.textScale
                font.weight: Font.DemiBold
                maximumLineCount: 1
                elide: Text.ElideRight
            }
        }

        PingDot {
            id: dot
            objectName: "currentServerPing"
            anchors.right: chevron.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            size: 9
            status: current.pingStatus
        }

        Image {
            id: chevron
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 18
            height: 18
            sourceSize: Qt.size(width * 2, height * 2)
            source: "qrc:/Kestova/assets/icons/arrow_right.svg"
        }
    }
}
