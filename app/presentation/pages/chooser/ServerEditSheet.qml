import QtQuick
import QtQuick.Controls
import Kestova

// A server's name and key for editing. The sheet checks nothing: Save hands back both,
// trimmed.
Drawer {
    id: sheet
    objectName: "serverEditSheet"
    property string serverName
    property string keyText
    signal saved(string name, string key)

    edge: Qt.BottomEdge
    modal: true
    dim: true
    width: parent ? parent.width : 0
    height: Math.min(content.implicitHeight + 32, parent ? parent.height * 0.9 : 700)
    onOpened: {
        nameField.text = serverName
        keyField.text = keyText
    }
    background: Rectangle {
        color: AppColors.backgroundVariant
        radius: 20
    }

    Column {
        id: content
        x: 20
        y: 12
        width: sheet.width - 40
        spacing: 10

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 36
            height: 4
            radius: 2
            color: AppColors.separator
        }
        Text {
            text: S.serverConfiguration
            color: AppColors.onSurface
            font.family: AppTheme.fontFamily
            font.pixelSize: 16 * AppTheme.textScale
            font.bold: true
        }
        Text {
            text: S.name
            color: AppColors.secondaryGray
            font.family: AppTheme.fontFamily
            font.pixelSize: 12 * AppTheme.textScale
        }
        TextField {
            id: nameField
            objectName: "serverEditName"
            width: parent.width
            color: AppColors.onSurface
            selectionColor: AppColors.primary
            selectedTextColor: AppColors.onSurface
            font.family: AppTheme.fontFamily
            font.pixelSize: 15 * AppTheme.textScale
            selectByMouse: true
            Accessible.name: S.name
            background: Rectangle {
                radius: AppTheme.fieldRadius / 2
                color: AppColors.background
                border.color: nameField.activeFocus ? AppColors.primary : AppColors.separator
            }
        }
        Text {
            text: S.key
            color: AppColors.secondaryGray
            font.family: AppTheme.fontFamily
            font.pixelSize: 12 * AppTheme.textScale
        }
        ScrollView {
            width: parent.width
            // Four lines of the key; longer keys scroll.
            height: keyMetrics.height * 4 + 20
            TextArea {
                id: keyField
                objectName: "serverEditKey"
                wrapMode: TextEdit.WrapAnywhere
                color: AppColors.onSurface
                selectionColor: AppColors.primary
                selectedTextColor: AppColors.onSurface
                selectByMouse: true
                background: Rectangle {
                    radius: AppTheme.fieldRadius / 2
                    color: AppColors.background
                    border.color: keyField.activeFocus ? AppColors.primary : AppColors.separator
                }
                font.family: AppTheme.monoFontFamily
                font.pixelSize: 12 * AppTheme.textScale
                Accessible.name: S.key
            }
        }
        FontMetrics {
            id: keyMetrics
            font: keyField.font
        }
        Row {
            anchors.right: parent.right
            spacing: 8
            Button {
                id: cancelButton
                objectName: "serverEditCancel"
                text: S.cancel
                flat: true
                Accessible.name: text
                contentItem: Text {
                    text: cancelButton.text
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: AppColors.secondaryGray
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14 * AppTheme.textScale
                    font.weight: Font.Medium
                }
                background: Item {}
                onClicked: sheet.close()
            }
            Button {
                id: saveButton
                objectName: "serverEditSave"
                text: S.save
                Accessible.name: text
                contentItem: Text {
                    text: saveButton.text
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: AppColors.onSurface
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 14 * AppTheme.textScale
                    font.weight: Font.Bold
                }
                background: Rectangle {
                    radius: AppTheme.fieldRadius / 2
                    color: AppColors.primary
                }
                onClicked: {
                    sheet.close()
                    sheet.saved(nameField.text.trim(), keyField.text.trim())
                }
            }
        }
    }
}
