import QtQuick
import Kestova

// A section's title above its group: capitals, letter-spaced, secondary grey.
Text {
    property string title
    text: title.toUpperCase()
    color: AppColors.secondaryGray
    font.family: AppTheme.fontFamily
    font.pixelSize: 12 * AppTheme.textScale
    font.weight: Font.DemiBold
    font.letterSpacing: 1.2
    leftPadding: 16
    topPadding: 20
    bottomPadding: 8
    Accessible.role: Accessible.Heading
    Accessible.name: title
}
