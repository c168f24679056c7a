import QtQuick
import QtQuick.Controls
import Kestova

// The one user setting, the logs, the maker's channels and documents, the licences and the
// versions.
Item {
    id: page
    objectName: "settingsPage"

    readonly property alias model: settings

    function close() {
        if (page.StackView.view) page.StackView.view.pop()
    }
    function open(url) {
        if (page.StackView.view) page.StackView.view.push(url)
    }

    SettingsViewModel { id: settings }

    Rectangle {
        anchors.fill: parent
        color: AppColors.background
    }

    ZimkoTopBar {
        id: topBar
        objectName: "settingsTopBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        title: S.settings
        onBackClicked: page.close()
    }

    Flickable {
        id: flick
        objectName: "settingsList"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: topBar.bottom
        anchors.bottom: parent.bottom
        contentHeight: content.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            policy: AppTheme.scrollIndicator ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
        }

        Column {
            id: content
            x: 16
            width: flick.width - 32

            SettingsSectionHeader { title: S.settingsSectionVpn }
            SettingsGroup {
                width: parent.width
                SettingsSwitchRow {
                    objectName: "settingsIpv6"
                    iconName: "icons/material/language.svg"
                    title: S.ipv6Support
                    subtitle: S.ipv6SupportSubtitle
                    value: settings.ipv6Support
                    onToggleRequested: value => settings.setIpv6Support(value)
                }
            }

            SettingsSectionHeader { title: S.settingsSectionTools }
            SettingsGroup {
                width: parent.width
                SettingsListRow {
                    objectName: "settingsLogs"
                    iconName: "icons/material/receipt_long.svg"
                    title: S.connectionLogs
                    onClicked: page.open(Qt.resolvedUrl("LogsPage.qml"))
                }
            }

            SettingsSectionHeader { title: S.support }
            SettingsGroup {
                width: parent.width
                SettingsListRow {
                    objectName: "settingsContribute"
                    iconName: "icons/material/handshake.svg"
                    title: S.contribute
                    onClicked: ExternalLinks.launchExternalUrl(settings.contributeUrl)
                }
                SettingsListRow {
                    objectName: "settingsSupport"
                    iconName: "icons/material/support_agent.svg"
                    title: S.support
                    onClicked: ExternalLinks.launchExternalUrl(settings.supportChatUrl)
                }
                SettingsListRow {
                    objectName: "settingsCommunity"
                    iconName: "icons/material/groups.svg"
                    title: S.community
                    onClicked: ExternalLinks.launchExternalUrl(settings.communityUrl)
                }
            }

            SettingsSectionHeader { title: S.settingsSectionAbout }
            SettingsGroup {
                width: parent.width
                SettingsListRow {
                    objectName: "settingsPrivacy"
                    iconName: "icons/material/privacy_tip.svg"
                    title: S.privacyPolicy
                    onClicked: ExternalLinks.launchExternalUrl(LegalPages.privacyUrl())
                }
                SettingsListRow {
                    objectName: "settingsTerms"
                    iconName: "icons/material/description.svg"
                    title: S.termsOfService
                    onClicked: ExternalLinks.launchExternalUrl(LegalPages.termsUrl())
                }
                SettingsListRow {
                    objectName: "settingsLicenses"
                    iconName: "icons/material/gavel.svg"
                    title: S.licenses
                    onClicked: page.open(Qt.resolvedUrl("OpenSourceLicensesPage.qml"))
                }
            }

            Item { width: 1; height: 24 }
            AppVersionLabel {
                objectName: "appVersionLabel"
                width: parent.width
                versionText: S.language, settings.versionText
            }
        }
    }
}
