import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestova

// The first-run screen: paste a key and apply it. Applying changes the catalog; the home page
// then replaces this screen by itself.
Item {
    id: screen
    objectName: "plainKeyEntryScreen"

    signal settingsRequested()

    KeyApplier {
        id: applier
        objectName: "keyEntryApplier"
    }

    function apply() {
        applier.apply(field.text)
    }

    AppBackground { anchors.fill: parent }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: AppTheme.spacing
        spacing: 0

        KesHeader {
            Layout.fillWidth: true
            onSettingsRequested: screen.settingsRequested()
        }

        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.min(screen.width - 2 * AppTheme.spacing,
                                            AppTheme.keyContentMaxWidth)
            Layout.maximumWidth: Layout.preferredWidth
            Layout.topMargin: AppTheme.spacing * 2
            spacing: AppTheme.spacing

            Text {
                objectName: "keyEntryTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: S.pasteKeyToConnect
                color: AppColors.secondaryGray
                font.family: AppTheme.fontFamily
                font.pixelSize: AppTheme.greetingSize * AppTheme.textScale
                font.weight: Font.Medium
                lineHeight: AppTheme.lineHeight
            }

            PlainKeyField {
                id: field
                objectName: "keyEntryField"
                Layout.fillWidth: true
                applies: true
                onApplyRequested: screen.apply()
            }

            AdKeyButton {
                Layout.fillWidth: true
                Layout.preferredHeight: implicitHeight
                Layout.topMargin: AppTheme.spacing / 2
            }
        }

        Item { Layout.fillHeight: true }

        PrivacyFooter {
            Layout.fillWidth: true
        }
    }
}
