import QtQuick
import QtQuick.Controls
import Kestova

// The one power button: a card showing off, connecting or on; the whole card is the button.
AbstractButton {
    id: row
    objectName: "powerRow"

    PowerRowModel { id: power }

    readonly property bool isOn: power.railState === PowerRowModel.On
    readonly property bool isConnecting: power.railState === PowerRowModel.Connecting
    readonly property int iconSide: 56

    enabled: !isConnecting
    implicitHeight: 88
    padding: 16
    onClicked: power.tap()

    Accessible.role: Accessible.Button
    Accessible.name: title.text
    Accessible.description: subtitle.text

    background: Rectangle {
        radius: 20
        color: AppColors.backgroundVariant
        // Tinted with the primary gradient while protected.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            visible: row.isOn
            opacity: 0.35
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: AppColors.primaryBegin }
                GradientStop { position: 1; color: AppColors.primaryEnd }
            }
        }
    }

    contentItem: Item {
        Image {
            id: icon
            objectName: "powerIcon"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            width: row.iconSide
            height: row.iconSide
            sourceSize: Qt.size(width * 2, height * 2)
            source: row.isOn ? "qrc:/Kestova/assets/icons/turn_off_button.svg"
                  : row.isConnecting ? "qrc:/Kestova/assets/icons/connecting_button.svg"
                  : "qrc:/Kestova/assets/icons/turn_on_button.svg"

            SequentialAnimation on opacity {
                running: row.isConnecting
                loops: Animation.Infinite
                onStopped: icon.opacity = 1
                NumberAnimation { to: 0.3; duration: 1000; easing.type: Easing.InOutQuad }
                NumberAnimation { to: 1.0; duration: 1000; easing.type: Easing.InOutQuad }
            }
        }

        Column {
            anchors.left: icon.right
            anchors.leftMargin: 16
            anchors.right: bars.visible ? bars.left : parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4

            Text {
                id: title
                objectName: "powerTitle"
                width: parent.width
                text: row.isOn ? S.protectedTitle
                    : row.isConnecting ? S.connectingTitle : S.disconnectedTitle
                color: AppColors.onSurface
                font.family: AppTheme.fontFamily
                font.pixelSize: 20 * AppTheme.textScale
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
            Text {
                id: subtitle
                objectName: "powerSubtitle"
                width: parent.width
                text: row.isOn ? TunnelService.durationText
                    : row.isConnecting ? S.connectingSubtitle : S.disconnectedSubtitle
                color: row.isOn ? AppColors.connectedGreen : AppColors.secondaryGray
                font.family: row.isOn ? AppTheme.monoFontFamily : AppTheme.fontFamily
                font.pixelSize: 14 * AppTheme.textScale
                font.weight: Font.Medium
                elide: Text.ElideRight
            }
        }

        PowerLevelBars {
            id: bars
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: row.isOn
            running: row.isOn
            model: power
        }
    }
}
