import QtQuick
import QtQuick.Controls
import Kestova

// A filter chip: on shows its colour as text and outline over a light tint of it; off is grey
// on the card colour.
AbstractButton {
    id: chip
    property string label
    property color tone
    property bool on

    implicitHeight: 28
    implicitWidth: caption.implicitWidth + 24
    Accessible.role: Accessible.CheckBox
    Accessible.name: label
    Accessible.checked: on
    checkable: false

    background: Rectangle {
        radius: height / 2
        color: chip.on ? Qt.rgba(chip.tone.r, chip.tone.g, chip.tone.b, 0.14)
                       : AppColors.backgroundVariant
        border.width: 1
        border.color: chip.on ? chip.tone : AppColors.separator
    }
    contentItem: Text {
        id: caption
        text: chip.label
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: chip.on ? chip.tone : AppColors.secondaryGray
        font.family: AppTheme.fontFamily
        font.pixelSize: 12 * AppTheme.textScale
        font.weight: Font.DemiBold
    }
}
