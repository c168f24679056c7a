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

    function push(component) {
        if (page.StackView.view) page.StackView.view.push(component)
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
            onServerChooserRequested: page.push(serverChooser)
            onSettingsRequested: page.push(settingsPage)
        }
    }

    Component {
        id: keyEntryComponent
        ResyncOnResume {
            objectName: "keyEntryOutcome"
        }
    }

    // The pages the home screen opens on top of itself.
    Component { id: serverChooser; ServerChooserRoute {} }
    Component { id: settingsPage; SettingsRoute {} }
}
