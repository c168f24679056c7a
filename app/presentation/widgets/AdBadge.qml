import QtQuick
import Kestova

// The small "ad" label of the promotional buttons.
Rectangle {
    id: badge
    objectName: "adBadge"
    implicitWidth: label.implicitWidth + AppTheme.fieldRadius
    implicitHeight: label.implicitHeight + AppTheme.fieldRadius / 3
    radius: height / 2
    color: Qt.rgba(AppColors.primary.r, AppColors.primary.g, AppColors.primary.b,
                   AppTheme.badgeFillOpacity)

    Text {
        id: label
        anchors.centerIn: parent
        text: S.adBadge
        color: AppColors.onSurface
        opacity: AppTheme.badgeTextOpacity
        font.family: AppTheme.fontFamily
        font.pixelSize: AppTheme.badgeTextSize * AppTheme.textScale
        font.weight: Font.DemiBold
    }
}
