import QtQuick
import QtQuick.Layouts
import Kestova

// The key input of the add-key dialog: the prompt above a key field without an apply action;
// every edit is reported through `changed`.
ColumnLayout {
    id: keyInput
    objectName: "plainAddKeyInput"

    signal changed(string text)
    property alias text: field.text

    spacing: AppTheme.spacing

    Text {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: S.pasteKeyToConnect
        color: AppColors.secondaryGray
        font.family: AppTheme.fontFamily
        font.pixelSize: AppTheme.greetingSize * AppTheme.textScale
        font.weight: Font.Medium
        lineHeight: AppTheme.lineHeight
    }

    PlainKeyField {
        id: field
        objectName: "addKeyField"
        Layout.fillWidth: true
        implicitHeight: AppTheme.dialogKeyFieldHeight
        onEdited: text => keyInput.changed(text)
    }

    function focusField() { field.input.forceActiveFocus() }
}
