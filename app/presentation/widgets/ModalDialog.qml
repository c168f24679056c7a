import QtQuick
import Kestova

// A dialog over the whole window: a barrier that takes every pointer event below the card,
// and the centred card with the content. A tap on the barrier (or Escape) closes it while
// `dismissible`. Dialogs on the root navigator (`route` set) report themselves to
// RootNavigation and close when it asks for all of them to close.
FocusScope {
    id: dialog

    property string route: ""
    property bool dismissible: true
    property real barrierOpacity: AppTheme.barrierOpacity
    default property alias content: body.data
    readonly property alias card: card
    property bool closed: false

    signal dismissed()

    anchors.fill: parent
    focus: true

    Component.onCompleted: {
        if (route.length > 0) RootNavigation.reportDialogOpened(route)
        forceActiveFocus()
    }

    function close() {
        if (closed) return
        closed = true
        if (route.length > 0) RootNavigation.reportDialogClosed(route)
        dismissed()
    }

    Connections {
        target: RootNavigation
        enabled: dialog.route.length > 0
        function onCloseDialogsRequested() { dialog.close() }
    }

    Keys.onEscapePressed: if (dismissible) close()
    // Keys that nothing in the card used stop here, not on the screen below.
    Keys.onPressed: event => event.accepted = true

    Rectangle {
        objectName: "dialogBarrier"
        anchors.fill: parent
        color: Qt.rgba(AppColors.background.r, AppColors.background.g, AppColors.background.b,
                       dialog.barrierOpacity)

        MouseArea {
            objectName: "dialogBarrierArea"
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.AllButtons
            onClicked: if (dialog.dismissible) dialog.close()
            onWheel: wheel => wheel.accepted = true
        }
    }

    Rectangle {
        id: card
        objectName: "dialogCard"
        anchors.centerIn: parent
        width: Math.min(dialog.width - 2 * AppTheme.spacing, AppTheme.dialogMaxWidth)
        height: body.childrenRect.height + 2 * AppTheme.spacing * 1.5
        radius: AppTheme.cornerRadius
        color: AppColors.background

        // Presses on the card itself must not reach the barrier.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
        }

        Item {
            id: body
            anchors.fill: parent
            anchors.margins: AppTheme.spacing * 1.5
        }
    }
}
