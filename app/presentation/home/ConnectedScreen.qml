import QtQuick
import Kestova

// The home screen once a key gives servers: header, power row, current server, traffic quota
// and the platform's home sections, in one column that does not scroll.
Item {
    id: screen
    objectName: "connectedScreen"
    signal serverChooserRequested()
    signal settingsRequested()

    readonly property int padding: 20
    readonly property int gap: 14

    TrafficModel { id: traffic }

    // The quota is shown from the store at once and fetched afresh, and again on every return
    // to the foreground.
    Component.onCompleted: traffic.loadAndRefresh()
    AppLifecycleWatcher {
        onResumed: traffic.refresh()
    }

    AppBackground { anchors.fill: parent }

    Column {
        id: content
        anchors.fill: parent
        anchors.margins: screen.padding
        spacing: screen.gap

        KesHeader {
            width: parent.width
            onSettingsRequested: screen.settingsRequested()
        }
        ConnectionPowerRow { width: parent.width }
        CurrentServerRow {
            width: parent.width
            onTapped: screen.serverChooserRequested()
        }
        TrafficBlock {
            width: parent.width
            model: traffic
            visible: traffic.known
        }
        Repeater {
            model: AppGateModel.homeSections
            delegate: Item {
                id: section
                required property string modelData
                width: content.width
                height: childrenRect.height
                // Each entry names a component of this module.
                Component.onCompleted: {
                    const piece = Qt.createQmlObject("import Kestova; " + modelData + " {}",
                                                     section, modelData)
                    piece.width = Qt.binding(() => section.width)
                }
            }
        }
    }
}
