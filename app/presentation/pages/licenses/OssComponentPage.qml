import QtQuick
import QtQuick.Controls
import Kestova

// One component's copyright, source address and full licence text (selectable).
Item {
    id: page
    objectName: "ossComponentPage"
    property string name
    property string copyright
    property string repository
    property string licenseText

    Rectangle {
        anchors.fill: parent
        color: AppColors.background
    }

    ZimkoTopBar {
        id: topBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        title: page.name
        onBackClicked: if (page.StackView.view) page.StackView.view.pop()
    }

    Flickable {
        id: flick
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: topBar.bottom
        anchors.bottom: parent.bottom
        contentHeight: column.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            policy: AppTheme.scrollIndicator ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
        }

        Column {
            id: column
            x: 16
            y: 8
            width: flick.width - 32
            spacing: 12

            Text {
                objectName: "ossCopyright"
                width: parent.width
                text: page.copyright
                wrapMode: Text.Wrap
                color: AppColors.onSurface
                font.family: AppTheme.fontFamily
                font.pixelSize: 14 * AppTheme.textScale
            }
            Text {
                objectName: "ossRepository"
                width: parent.width
                text: page.repository
                wrapMode: Text.WrapAnywhere
                font.underline: true
                color: AppColors.primaryBegin
                font.family: AppTheme.fontFamily
                font.pixelSize: 14 * AppTheme.textScale
                Accessible.role: Accessible.Link
                Accessible.name: page.repository
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: ExternalLinks.launchExternalUrl(page.repository)
                }
            }
            TextEdit {
                objectName: "ossLicenseText"
                width: parent.width
                text: page.licenseText
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                color: AppColors.secondaryGray
                selectionColor: AppColors.primary
                selectedTextColor: AppColors.onSurface
                font.family: AppTheme.monoFontFamily
                font.pixelSize: 11 * AppTheme.textScale
            }
        }
    }
}
