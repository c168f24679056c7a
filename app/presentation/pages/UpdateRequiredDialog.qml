import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestova

// The update prompt: the vendor's title and body, and "update" (opens the store page, the
// dialog stays) with "later" beside it for an optional update. A mandatory one has no way
// to close.
ModalDialog {
    id: dialog
    objectName: "updateRequiredDialog"

    required property UpdateGateModel gate

    dismissible: !gate.mandatory
    onDismissed: gate.dismiss()

    ColumnLayout {
        width: parent.width
        spacing: AppTheme.spacing

        Text {
            objectName: "updateTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            text: dialog.gate.title
            color: AppColors.onSurface
            font.family: AppTheme.fontFamily
            font.pixelSize: AppTheme.titleSize * AppTheme.textScale
            font.weight: Font.Bold
        }

        // A long body scrolls inside the card instead of pushing the buttons off screen.
        Flickable {
            id: bodyArea
            objectName: "updateBodyArea"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(bodyText.implicitHeight, dialog.height * 0.45)
            visible: bodyText.text.length > 0
            contentHeight: bodyText.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: bodyArea.contentHeight > bodyArea.height
                                                    ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded }

            Text {
                id: bodyText
                objectName: "updateBody"
                width: bodyArea.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: dialog.gate.body
                color: AppColors.secondaryGray
                font.family: AppTheme.fontFamily
                font.pixelSize: AppTheme.bodySmallSize * AppTheme.textScale
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: AppTheme.spacing / 2

            Button {
                id: cancel
                objectName: "updateCancel"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.preferredHeight: AppTheme.buttonHeight
                visible: !dialog.gate.mandatory
                text: dialog.gate.cancelText
                Accessible.name: text
                contentItem: Text {
                    text: cancel.text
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
                }
                onClicked: dialog.close()
            }

            GradientButton {
                objectName: "updateAccept"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: dialog.gate.acceptText
                onClicked: dialog.gate.accept()
            }
        }
    }
}
