import QtQuick
import QtQuick.Controls
import Kestova

// Shows a loading indicator until the server catalog is known.
Item {
    id: page
    objectName: "homePage"

    BusyIndicator {
        objectName: "homeLoading"
        anchors.centerIn: parent
        running: !AppGateModel.catalogKnown
        visible: running
        palette.dark: AppColors.primary
        Accessible.name: "Loading"
    }
}
