import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestova

// Asked before a link replaces servers the user has from another address: "Cancel" (the
// default, also Escape and a tap outside) keeps them, "Replace" imports the link's list. Tab
// moves between the two buttons only while the dialog is open; Return or Space presses the
// focused one.
ModalDialog {
    id: dialog
    objectName: "replaceServersDialog"
    route: "replace_servers"

    // The host the link's list comes from.
    required property string host
    // What the user chose; read when the dialog reports it was dismissed.
    property bool replaceChosen: false
    // Width of the ring around the focused button.
    readonly property real focusRingWidth: 2

    function choose(replace) {
        replaceChosen = replace
        close()
    }

    Accessible.role: Accessible.Dialog
    Accessible.name: S.replaceServersTitle
    Accessible.description: bodyText.text

    ColumnLayout {
        width: parent.width
        spacing: AppTheme.spacing

        Text {
            objectName: "replaceServersTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: S.replaceServersTitle
            color: AppColors.onSurface
            font.family: AppTheme.fontFamily
            font.pixelSize: AppTheme.titleSize * AppTheme.textScale
            font.weight: Font.Bold
        }

        Text {
            id: bodyText
            objectName: "replaceServersText"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: S.replaceServersText(dialog.host)
            color: AppColors.secondaryGray
            font.family: AppTheme.fontFamily
            font.pixelSize: AppTheme.bodySmallSize * AppTheme.textScale
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: AppTheme.spacing / 2

            Button {
                id: cancelButton
                objectName: "replaceServersCancel"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.preferredHeight: AppTheme.buttonHeight
                focus: true
                activeFocusOnTab: true
                text: S.cancel
                Accessible.name: text
                KeyNavigation.tab: replaceButton
                KeyNavigation.backtab: replaceButton
                Keys.onReturnPressed: dialog.choose(false)
                Keys.onEnterPressed: dialog.choose(false)
                contentItem: Text {
                    text: cancelButton.text
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: AppColors.onSurface
                    font.family: AppTheme.fontFamily
                    font.pixelSize: AppTheme.buttonTextSize * AppTheme.textScale
                    font.weight: Font.Medium
                }
                background: Rectangle {
                    radius: AppTheme.fieldRadius
                    color: AppColors.backgroundVariant
                    border.width: cancelButton.activeFocus ? dialog.focusRingWidth : 0
                    border.color: AppColors.primary
                }
                onClicked: dialog.choose(false)
            }

            GradientButton {
                id: replaceButton
                objectName: "replaceServersConfirm"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                activeFocusOnTab: true
                text: S.replaceServers
                border.width: activeFocus ? dialog.focusRingWidth : 0
                border.color: AppColors.onSurface
                KeyNavigation.tab: cancelButton
                KeyNavigation.backtab: cancelButton
                Keys.onReturnPressed: dialog.choose(true)
                Keys.onEnterPressed: dialog.choose(true)
                Keys.onSpacePressed: dialog.choose(true)
                onClicked: dialog.choose(true)
            }
        }
    }
}
