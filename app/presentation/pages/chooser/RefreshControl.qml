import QtQuick
import QtQuick.Controls
import Kestova

// Reloads the list from the subscription; a progress indicator while it loads.
AbstractButton {
    id: control
    property bool loading: false

    implicitHeight: 48
    implicitWidth: row.implicitWidth + 24
    enabled: !loading
    Accessible.name: S.refreshServerList
    background: Item {}
    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8
            Item {
                width: 20
                height: 20
                anchors.verticalCenter: parent.verticalCenter
                BusyIndicator {
                    anchors.fill: parent
                    palette.dark: AppColors.secondaryGray
                    // The style's padding would leave the dots too small to be drawn at this size.
                    padding: 0
                    running: control.loading
                    visible: control.loading
                }
                AppIcon {
                    anchors.fill: parent
                    visible: !control.loading
                    name: "icons/material/refresh.svg"
                    color: AppColors.secondaryGray
                    size: 20
                }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: S.refreshServerList
                color: AppColors.secondaryGray
                font.family: AppTheme.fontFamily
                font.pixelSize: 14 * AppTheme.textScale
                font.weight: Font.Medium
            }
        }
    }
}
