import QtQuick
import Kestova

// Which categories of sites bypass the VPN: a chip per category; a tap switches it and
// stores the choice for the next connect.
Column {
    id: section
    objectName: "routingChipsSection"
    spacing: 8

    RoutingChipsModel { id: chips }

    Text {
        width: parent.width
        text: S.routing
        color: AppColors.onSurface
        font.family: AppTheme.fontFamily
        font.pixelSize: 16 * AppTheme.textScale
        font.weight: Font.DemiBold
    }
    Text {
        width: parent.width
        text: S.routingHintShort
        color: AppColors.secondaryGray
        font.family: AppTheme.fontFamily
        font.pixelSize: 13 * AppTheme.textScale
        wrapMode: Text.WordWrap
    }

    Flow {
        width: parent.width
        spacing: 8
        topPadding: 4

        Repeater {
            model: chips.chips
            delegate: GradientOutline {
                id: chip
                required property var modelData
                readonly property bool selected: modelData.selected

                objectName: "routingChip_" + modelData.id
                height: 34
                width: label.implicitWidth + 2 * 16
                radius: height / 2
                outlineWidth: 1.5
                // Selected: the primary colour at 16 % over the background.
                fill: selected ? Qt.tint(AppColors.background, Qt.rgba(AppColors.primary.r,
                                         AppColors.primary.g, AppColors.primary.b, 0.16))
                               : AppColors.backgroundVariant
                gradient: selected ? outlineGradient : null
                color: AppColors.separator

                Accessible.role: Accessible.CheckBox
                Accessible.name: modelData.label
                Accessible.checkable: true
                Accessible.checked: selected
                Accessible.onPressAction: chips.toggle(modelData.id)

                Text {
                    id: label
                    anchors.centerIn: parent
                    text: chip.modelData.label
                    color: chip.selected ? AppColors.onSurface : AppColors.secondaryGray
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 13 * AppTheme.textScale
                    font.weight: chip.selected ? Font.Bold : Font.Medium
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: chips.toggle(chip.modelData.id)
                }
            }
        }
    }

    Gradient {
        id: outlineGradient
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: AppColors.primaryBegin }
        GradientStop { position: 1; color: AppColors.primaryEnd }
    }
}
