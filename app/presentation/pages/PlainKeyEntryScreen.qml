import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestova

// The first-run screen: paste a key and apply it. Applying changes the catalog; the home page
// then replaces this screen by itself.
Item {
    id: screen
    objectName: "plainKeyEntryScreen"

    // The brand header and the privacy footer of the home screen, when it provides them.
    property Component header: null
    property Component footer: null

    KeyApplier {
        id: applier
        objectName: "keyEntryApplier"
    }

    function apply() {
        applier.apply(field.text)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Loader {
            objectName: "keyEntryHeader"
            Layout.fillWidth: true
            sourceComponent: screen.header
        }

        ColumnLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.min(screen.width - 2 * AppTheme.spacing,
                                            AppTheme.keyContentMaxWidth)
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

        Loader {
            objectName: "keyEntryFooter"
            Layout.fillWidth: true
            sourceComponent: screen.footer
        }
    }
}
