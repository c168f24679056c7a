import QtQuick
import QtQuick.Layouts
import Kestova

// The add-key dialog: "New server", the key input and "Add key". It closes by itself only
// when the key was applied; on a failure it stays with the text for a correction.
ModalDialog {
    id: dialog
    objectName: "addKeyModal"
    route: "add_key_modal"

    property string keyText: ""
    readonly property alias busy: applier.busy

    Component.onCompleted: Qt.callLater(keyInput.focusField)

    function submit() {
        applier.apply(dialog.keyText)
    }

    KeyApplier {
        id: applier
        objectName: "addKeyApplier"
        onFinished: (ok, message) => { if (ok) dialog.close() }
    }

    ColumnLayout {
        width: parent.width
        spacing: AppTheme.spacing

        Text {
            objectName: "addKeyTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: S.newServer
            color: AppColors.onSurface
            font.family: AppTheme.fontFamily
            font.pixelSize: AppTheme.titleSize * AppTheme.textScale
            font.weight: Font.Bold
        }

        PlainAddKeyInput {
            id: keyInput
            Layout.fillWidth: true
            onChanged: text => dialog.keyText = text
        }

        GradientButton {
            objectName: "addKeySubmit"
            Layout.fillWidth: true
            text: S.addKey
            busy: applier.busy
            onClicked: dialog.submit()
        }
    }
}
