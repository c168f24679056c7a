import QtQuick
import QtQuick.Controls
import Kestova

// A server's actions: edit its configuration or delete it.
Drawer {
    id: sheet
    objectName: "serverActionsSheet"
    property string serverName
    property string linkText
    signal editChosen()
    signal deleteChosen()

    edge: Qt.BottomEdge
    modal: true
    dim: true
    width: parent ? parent.width : 0
    height: Math.min(content.implicitHeight + 32, parent ? parent.height * 0.8 : 600)
    background: Rectangle {
        color: AppColors.backgroundVariant
        radius: 20
    }

    Column {
        id: content
        x: 20
        y: 12
        width: sheet.width - 40
        spacing: 12

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 36
            height: 4
            radius: 2
            color: AppColors.separator
        }
        Text {
            width: parent.width
            text: sheet.serverName
            elide: Text.ElideRight
            maximumLineCount: 1
            textFormat: Text.PlainText
            color: AppColors.onSurface
            font.family: AppTheme.fontFamily
            font.pixelSize: 16 * AppTheme.textScale
            font.bold: true
        }
        Flickable {
            id: linkView
            width: parent.width
            height: Math.min(linkLabel.implicitHeight, 96)
            contentWidth: width
            contentHeight: linkLabel.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Text {
                id: linkLabel
                objectName: "serverActionsLink"
                width: linkView.width
                // The start of the key is enough to tell it apart; laying out tens of thousands
                // of characters would stall the frame. The edit sheet holds the whole key.
                text: sheet.linkText.length > 2000 ? sheet.linkText.substring(0, 2000) + "\u2026"
                                                    : sheet.linkText
                wrapMode: Text.WrapAnywhere
                textFormat: Text.PlainText
                color: AppColors.secondaryGray
                font.family: AppTheme.monoFontFamily
                font.pixelSize: 11 * AppTheme.textScale
            }
        }
        ItemDelegate {
            objectName: "serverActionEdit"
            width: parent.width
            text: S.editConfiguration
            icon.source: "image://kestova/assets/icons/material/edit.svg?tint=" + encodeURIComponent(AppColors.onSurface.toString())
            icon.color: "transparent"
            palette.text: AppColors.onSurface
            onClicked: {
                sheet.close()
                sheet.editChosen()
            }
        }
        ItemDelegate {
            objectName: "serverActionDelete"
            width: parent.width
            text: S.deleteServer
            icon.source: "image://kestova/assets/icons/material/delete.svg?tint=" + encodeURIComponent(AppColors.disconnectedRed.toString())
            icon.color: "transparent"
            palette.text: AppColors.disconnectedRed
            onClicked: {
                sheet.close()
                sheet.deleteChosen()
            }
        }
    }
}
