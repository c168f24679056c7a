import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Kestova

// Shows its content and, while a subscription import runs, the import scrim above it: the
// scrim takes every pointer and key event, so nothing below can be used meanwhile.
Item {
    id: overlay
    objectName: "subscriptionImportOverlay"

    default property alias content: holder.data
    readonly property bool importing: SubscriptionImportService.importing

    Item {
        id: holder
        anchors.fill: parent
    }

    FocusScope {
        id: scrim
        objectName: "importScrim"
        anchors.fill: parent
        visible: overlay.importing
        z: 1

        // Take the keyboard from the field below while the import runs, and give it back.
        onVisibleChanged: {
            if (visible) {
                scrim.previousFocus = overlay.Window.activeFocusItem
                scrim.forceActiveFocus()
            } else if (scrim.previousFocus) {
                scrim.previousFocus.forceActiveFocus()
                scrim.previousFocus = null
            }
        }
        property Item previousFocus: null
        Keys.onPressed: event => event.accepted = true

        Rectangle {
            anchors.fill: parent
            color: Qt.rgba(AppColors.background.r, AppColors.background.g,
                           AppColors.background.b, AppTheme.scrimOpacity)
        }

        MouseArea {
            objectName: "importScrimArea"
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.AllButtons
            onWheel: wheel => wheel.accepted = true
        }

        Column {
            anchors.centerIn: parent
            width: parent.width - 2 * AppTheme.spacing
            spacing: AppTheme.spacing

            BusyIndicator {
                objectName: "importSpinner"
                anchors.horizontalCenter: parent.horizontalCenter
                running: scrim.visible
                palette.dark: AppColors.primary
            }

            Text {
                objectName: "importText"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: S.importingSubscription
                color: AppColors.onSurface
                font.family: AppTheme.fontFamily
                font.pixelSize: AppTheme.greetingSize * AppTheme.textScale
                font.weight: Font.Medium
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
}
