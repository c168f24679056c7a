import QtQuick
import QtQuick.Controls
import Kestova

// One server of the chooser (or the fastest row): flag, name, ping dot, menu; tinted by the
// delay check's status and outlined when chosen.
AbstractButton {
    id: row
    property string code
    property bool globe: false
    property string name
    // Small capitals above the name (the fastest row with a target).
    property string caption
    property string status: "unknown"
    property bool showDot: true
    property bool showMenu: true
    property bool selected: false
    property bool firstInBlock: true
    property bool lastInBlock: true
    signal menuClicked()

    implicitHeight: 60
    Accessible.name: caption.length > 0 ? caption + " " + name : name

    readonly property color fill: status === "ok"
        ? Qt.tint(AppColors.backgroundVariant, Qt.rgba(AppColors.connectedGreen.r, AppColors.connectedGreen.g, AppColors.connectedGreen.b, 0.09))
        : status === "fail"
          ? Qt.tint(AppColors.backgroundVariant, Qt.rgba(AppColors.disconnectedRed.r, AppColors.disconnectedRed.g, AppColors.disconnectedRed.b, 0.10))
          : AppColors.backgroundVariant

    background: Item {
        BlockShape {
            anchors.fill: parent
            color: row.fill
            roundTop: row.firstInBlock
            roundBottom: row.lastInBlock
        }
        GradientOutline {
            anchors.fill: parent
            visible: row.selected
            radius: 14
            fill: row.fill
            outlineWidth: 1.5
        }
        Rectangle {
            anchors.bottom: parent.bottom
            x: 60
            width: parent.width - x
            height: 1
            visible: !row.lastInBlock && !row.selected
            color: AppColors.separator
        }
    }

    contentItem: Item {
        CountryFlag {
            id: flag
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            code: row.code
            globe: row.globe
            size: 36
        }
        Column {
            anchors.left: flag.right
            anchors.leftMargin: 12
            anchors.right: dot.visible ? dot.left : menu.left
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            Text {
                width: parent.width
                visible: row.caption.length > 0
                text: row.caption.toUpperCase()
                elide: Text.ElideRight
                color: AppColors.secondaryGray
                font.family: AppTheme.fontFamily
                font.pixelSize: 10 * AppTheme.textScale
                font.weight: Font.DemiBold
                font.letterSpacing: 0.8
            }
            Text {
                objectName: "serverRowName"
                width: parent.width
                text: row.name
                elide: Text.ElideRight
                maximumLineCount: 1
                textFormat: Text.PlainText
                color: AppColors.onSurface
                font.family: AppTheme.fontFamily
                font.pixelSize: 15 * AppTheme.textScale
                font.weight: Font.Medium
            }
        }
        PingDot {
            id: dot
            anchors.right: menu.visible ? menu.left : parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            visible: row.showDot
            status: row.status
            size: 9
        }
        IconButton {
            id: menu
            objectName: row.objectName + "_menu"
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            visible: row.showMenu
            width: row.showMenu ? 40 : 0
            iconName: "icons/material/more_vert.svg"
            iconColor: AppColors.secondaryGray
            tip: S.serverActions
            onClicked: row.menuClicked()
        }
    }
}
