import QtQuick
import QtQuick.Controls
import Kestova

// The first screen: a loading indicator until the catalog is known, then the key entry screen
// while no key gives servers, else the connected home screen.
Item {
    id: page
    objectName: "homePage"

    // 0: loading, 1: connected home, 2: key entry.
    readonly property int outcome: !AppGateModel.catalogKnown ? 0 : (AppGateModel.gated ? 2 : 1)

    // The page sits inside the deep-link listener, the navigator's first page.
    function push(component) {
        let item = page
        while (item && !item.StackView.view) item = item.parent
        if (item) item.StackView.view.push(component)
    }

    Loader {
        id: outcomeLoader
        objectName: "homeOutcome"
        anchors.fill: parent
        sourceComponent: page.outcome === 0 ? loadingComponent
                       : page.outcome === 1 ? connectedComponent : keyEntryComponent
    }

    Component {
        id: loadingComponent
        Rectangle {
            color: AppColors.background
            BusyIndicator {
                objectName: "homeLoading"
                anchors.centerIn: parent
                running: true
                palette.dark: AppColors.primary
                Accessible.name: S.importingSubscription
            }
        }
    }

    Component {
        id: connectedComponent
        ConnectedScreen {
            onServerChooserRequested: page.push(page.serverChooser)
            onSettingsRequested: page.push(page.settingsPage)
        }
    }

    Component {
        id: keyEntryComponent
        ResyncOnResume {
            id: keyEntry
            objectName: "keyEntryOutcome"
            SubscriptionImportOverlay {
                anchors.fill: parent
                PlainKeyEntryScreen {
                    anchors.fill: parent
                    onSettingsRequested: page.push(page.settingsPage)
                }
            }
        }
    }

    // The pages the home screen opens on top of itself, by address: they are compiled when first
    // opened, not on the way to the first frame.
    readonly property url serverChooser: Qt.resolvedUrl("../pages/ServerChooserRoute.qml")
    readonly property url settingsPage: Qt.resolvedUrl("../pages/SettingsRoute.qml")
}
