import QtQuick
import Kestova

// The program's version, and the core's on a second line when known; nothing until both
// answers are in.
Text {
    property string versionText
    text: versionText
    horizontalAlignment: Text.AlignHCenter
    color: AppColors.secondaryGray
    font.family: AppTheme.fontFamily
    font.pixelSize: AppTheme.greetingSize * AppTheme.textScale
    font.weight: Font.Medium
    lineHeight: AppTheme.lineHeight
}
