import QtQuick
import QtQuick.Controls
import Kestova

// The subscription's traffic quota: caption with refresh (and top-up once used up), the bar,
// and the figures below it.
Rectangle {
    id: block
    objectName: "trafficBlock"
    property TrafficModel model

    readonly property int barHeight: 9
    readonly property int controlSide: 24

    implicitHeight: column.implicitHeight + 2 * column.anchors.margins
    radius: 16
    color: AppColors.backgroundVariant

    Column {
        id: column
        anchors.fill: parent
        anchors.margins: 14
        spacing: 10

        Item {
            width: parent.width
            height: Math.max(block.controlSide, topUp.height)

            Text {
                id: caption
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                text: S.traffic
                color: AppColors.secondaryGray
                font.family: AppTheme.fontFamily
                font.pixelSize: 12 * AppTheme.textScale
                font.weight: Font.DemiBold
                font.capitalization: Font.AllUppercase
                font.letterSpacing: 0.8
            }

            Item {
                id: refresh
                objectName: "trafficRefresh"
                anchors.left: caption.right
                anchors.leftMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                width: block.controlSide
                height: block.controlSide
                Accessible.role: Accessible.Button
                Accessible.name: S.trafficRefresh
                Accessible.onPressAction: block.model.refresh()

                BusyIndicator {
                    objectName: "trafficRefreshSpinner"
                    anchors.fill: parent
                    padding: 2
                    running: block.model && block.model.refreshing
                    visible: running
                    palette.dark: AppColors.secondaryGray
                }
                Image {
                    anchors.centerIn: parent
                    width: 18
                    height: 18
                    visible: !(block.model && block.model.refreshing)
                    sourceSize: Qt.size(width * 2, height * 2)
                    source: "image://kestova/assets/icons/material/refresh.svg?tint="
                            + encodeURIComponent(AppColors.secondaryGray)
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: block.model && !block.model.refreshing
                    cursorShape: Qt.PointingHandCursor
                    onClicked: block.model.refresh()
                }
            }

            // Only while the quota is used up; created (and asks for its link) only then.
            Loader {
                id: topUp
                objectName: "trafficTopUpSlot"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                active: block.model && block.model.exhausted
                sourceComponent: TrafficTopupButton {}
            }
        }

        Rectangle {
            objectName: "trafficBar"
            width: parent.width
            height: block.barHeight
            radius: height / 2
            color: AppColors.separator

            Rectangle {
                id: fill
                objectName: "trafficBarFill"
                readonly property real fraction: block.model
                    ? Math.max(0, Math.min(1, block.model.usedFraction)) : 0
                height: parent.height
                width: parent.width * fraction
                radius: height / 2
                color: !block.model ? AppColors.connectedGreen
                     : block.model.barColor === TrafficModel.Red ? AppColors.disconnectedRed
                     : block.model.barColor === TrafficModel.Yellow ? AppColors.connectingYellow
                     : AppColors.connectedGreen
                Behavior on width { NumberAnimation { duration: 400; easing.type: Easing.OutCubic } }
                Behavior on color { ColorAnimation { duration: 400 } }
            }
        }

        Item {
            width: parent.width
            height: startText.implicitHeight

            Text {
                id: startText
                objectName: "trafficStart"
                anchors.left: parent.left
                text: block.model ? block.model.startText : ""
                color: AppColors.onSurface
                font.family: AppTheme.monoFontFamily
                font.pixelSize: 13 * AppTheme.textScale
            }
            Text {
                objectName: "trafficEnd"
                anchors.right: parent.right
                text: block.model ? block.model.endText : ""
                color: AppColors.secondaryGray
                font.family: AppTheme.monoFontFamily
                font.pixelSize: 13 * AppTheme.textScale
            }
        }
    }
}
