import QtQuick
import QtQuick.Controls
import Kestova

// The first component below the root: holds the root navigator with the home page (inside the
// deep-link listener) and the dialogs opened on it.
Item {
    id: gate
    objectName: "appGate"

    // Each build of the gate (at start, and after a theme change) starts the catalog.
    Component.onCompleted: AppGateModel.started()

    StackView {
        id: navigator
        objectName: "rootNavigator"
        anchors.fill: parent
        initialItem: DeeplinkConfigureListener {
            id: linkListener
            HomePage { anchors.fill: parent }
        }
    }

    // Dialogs on the root navigator, above every page, by route name.
    Item {
        id: dialogHost
        objectName: "dialogHost"
        anchors.fill: parent
        z: 1

        readonly property var routes: ({ "add_key_modal": addKeyModal })

        Connections {
            target: RootNavigation
            function onDialogRequested(route) {
                const component = dialogHost.routes[route]
                if (component) component.createObject(dialogHost)
            }
        }

        Component {
            id: addKeyModal
            AddKeyModal { onDismissed: destroy() }
        }

        // Asked while a link waits to replace the stored servers.
        Loader {
            objectName: "replaceServersLoader"
            anchors.fill: parent
            active: linkListener.consentHost.length > 0
            sourceComponent: ReplaceServersDialog {
                host: linkListener.consentHost
                onDismissed: linkListener.answerConsent(replaceChosen)
            }
        }
    }
}
