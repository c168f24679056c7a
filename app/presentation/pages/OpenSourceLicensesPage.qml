import QtQuick
import QtQuick.Controls
import Kestova

// The open-source components the program ships; a tap opens one's licence.
Item {
    id: page
    objectName: "licensesPage"

    function close() {
        if (page.StackView.view) page.StackView.view.pop()
    }

    OssComponentsModel { id: components }

    Rectangle {
        anchors.fill: parent
        color: AppColors.background
    }

    ZimkoTopBar {
        id: topBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        title: S.licenses
        onBackClicked: page.close()
    }

    ListView {
        id: list
        objectName: "licensesList"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: topBar.bottom
        anchors.bottom: parent.bottom
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: components
        ScrollBar.vertical: ScrollBar {
            policy: AppTheme.scrollIndicator ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
        }
        header: Text {
            width: list.width
            text: S.licensesIntro
            wrapMode: Text.Wrap
            color: AppColors.secondaryGray
            font.family: AppTheme.fontFamily
            font.pixelSize: 14 * AppTheme.textScale
            lineHeight: AppTheme.lineHeight
            topPadding: 8
            bottomPadding: 16
        }
        delegate: ItemDelegate {
            id: row
            required property int index
            required property string name
            required property string licenseName
            required property string copyright
            required property string repository
            objectName: "license_" + index
            width: ListView.view.width
            implicitHeight: 64
            Accessible.name: name
            background: Rectangle {
                color: row.down ? AppColors.separator : "transparent"
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: AppColors.separator
                }
            }
            contentItem: Item {
                Column {
                    anchors.left: parent.left
                    anchors.right: arrow.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text {
                        width: parent.width
                        text: row.name
                        elide: Text.ElideRight
                        color: AppColors.onSurface
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 15 * AppTheme.textScale
                        font.bold: true
                    }
                    Text {
                        width: parent.width
                        text: row.licenseName
                        elide: Text.ElideRight
                        color: AppColors.secondaryGray
                        font.family: AppTheme.fontFamily
                        font.pixelSize: 13 * AppTheme.textScale
                    }
                }
                AppIcon {
                    id: arrow
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    name: "icons/arrow_right.svg"
                    color: AppColors.secondaryGray
                    size: 16
                }
            }
            onClicked: {
                if (page.StackView.view) {
                    page.StackView.view.push(Qt.resolvedUrl("licenses/OssComponentPage.qml"), {
                        name: row.name,
                        copyright: row.copyright,
                        repository: row.repository,
                        licenseText: components.licenseText(row.index)
                    })
                }
            }
        }
    }
}
