import QtQuick
import QtQuick.Controls
import Kestova

// The promotional "Get a key" bar below the key field: a spinner while the offer loads, the
// offer's (or the default) title and page once it is known, nothing when the offer is hidden.
Rectangle {
    id: button
    objectName: "adKeyButton"

    readonly property bool loading: AdConfigService.status === AdConfigService.Loading
    readonly property bool hidden: AdConfigService.status === AdConfigService.Hidden
    // Both follow the language choice; S.language makes them re-read it.
    readonly property string title: S.language, AdConfigService.status,
                                    AdConfigService.title(S.useRu())
    readonly property string link: S.language, AdConfigService.status,
                                   AdConfigService.link(S.useRu())

    visible: !hidden
    implicitHeight: hidden ? 0 : AppTheme.buttonHeight * 1.3
    radius: AppTheme.cornerRadius
    opacity: loading ? AppTheme.disabledOpacity : 1
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: AppColors.primaryBegin }
        GradientStop { position: 1; color: AppColors.primaryEnd }
    }

    Accessible.role: Accessible.Button
    Accessible.name: button.loading ? S.getKeyAd : button.title
    Accessible.onPressAction: button.open()

    function open() {
        if (loading || hidden) return
        ExternalLinks.launchVendorUrl(link)
    }

    Text {
        objectName: "adKeyTitle"
        anchors.centerIn: parent
        width: parent.width - 2 * AppTheme.spacing - badge.width
        horizontalAlignment: Text.AlignHCenter
        visible: !button.loading
        text: button.title
        elide: Text.ElideRight
        color: AppColors.onSurface
        font.family: AppTheme.fontFamily
        font.pixelSize: AppTheme.largeButtonTextSize * AppTheme.textScale
        font.weight: Font.Bold
    }

    BusyIndicator {
        objectName: "adKeySpinner"
        anchors.centerIn: parent
        height: parent.height * 0.6
        width: height
        visible: button.loading
        running: visible
    }

    AdBadge {
        id: badge
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: AppTheme.fieldRadius / 2
    }

    MouseArea {
        objectName: "adKeyButtonArea"
        anchors.fill: parent
        enabled: !button.loading
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: button.open()
    }
}
