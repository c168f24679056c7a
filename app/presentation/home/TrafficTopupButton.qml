import QtQuick
import QtQuick.Controls
import Kestova

// A small pill leading to where the quota can be topped up; shows once the promotional
// configuration has answered.
AbstractButton {
    id: button
    objectName: "trafficTopUp"

    TopUpModel { id: topUp }

    visible: topUp.ready
    implicitHeight: 26
    implicitWidth: label.implicitWidth + badgeSlot.width + 2 * 12 + (badgeSlot.width > 0 ? 6 : 0)
    onClicked: ExternalLinks.launchVendorUrl(topUp.link())

    Accessible.role: Accessible.Button
    Accessible.name: S.topUp

    background: GradientOutline {
        radius: height / 2
        outlineWidth: 0
    }

    contentItem: Item {
        Text {
            id: label
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: S.topUp
            color: AppColors.onSurface
            font.family: AppTheme.fontFamily
            font.pixelSize: 12 * AppTheme.textScale
            font.weight: Font.Bold
        }
        // The promotional badge sits here.
        Item {
            id: badgeSlot
            objectName: "trafficTopUpBadgeSlot"
            anchors.left: label.right
            anchors.leftMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            width: childrenRect.width
            height: childrenRect.height
        }
    }
}
