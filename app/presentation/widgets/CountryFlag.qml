import QtQuick
import Kestova

// A round country flag; the globe for a blank code (or when asked for); a badge with the code
// while the image loads and when there is none.
Item {
    id: flag
    property string code
    property bool globe: false
    property int size: 36

    readonly property bool showsGlobe: globe || FlagSource.isBlank(code)
    readonly property string imageUrl: showsGlobe ? "" : FlagSource.imageUrl(code)
    readonly property bool imageShown: image.status === Image.Ready

    width: size
    height: size

    Image {
        anchors.fill: parent
        visible: flag.showsGlobe
        sourceSize: Qt.size(flag.size * 2, flag.size * 2)
        source: flag.showsGlobe ? "qrc:/Kestova/assets/icons/earth_icon.svg" : ""
    }

    Rectangle {
        objectName: "flagBadge"
        anchors.fill: parent
        radius: width / 2
        visible: !flag.showsGlobe && !flag.imageShown
        color: AppColors.backgroundVariant
        border.color: AppColors.separator
        Text {
            anchors.centerIn: parent
            text: FlagSource.badgeText(flag.code)
            color: AppColors.onSurface
            font.family: AppTheme.fontFamily
            font.pixelSize: flag.size * 0.33
            font.weight: Font.Bold
        }
    }

    Image {
        id: image
        objectName: "flagImage"
        anchors.fill: parent
        visible: flag.imageShown
        asynchronous: true
        sourceSize: Qt.size(flag.size * 2, flag.size * 2)
        source: flag.imageUrl
    }
}
