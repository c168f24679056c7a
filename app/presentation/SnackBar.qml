import QtQuick
import QtQuick.Controls
import Kestova

// The root navigator's one message area: shows the current message of RootNavigation, with its
// action button when it has one, until its display time is over.
Rectangle {
    id: bar
    objectName: "snackBar"

    readonly property int messageId: RootNavigation.snackId

    visible: RootNavigation.snackVisible
    height: Math.max(label.implicitHeight, action.visible ? action.implicitHeight : 0)
            + 2 * AppTheme.fieldRadius
    radius: AppTheme.fieldRadius / 1.5
    color: AppColors.backgroundVariant

    Accessible.role: Accessible.AlertMessage
    Accessible.name: label.text

    Component.onCompleted: RootNavigation.attachSnackHost()
    Component.onDestruction: RootNavigation.detachSnackHost()

    // Every message starts its own display time, also when it repeats the previous text.
    onMessageIdChanged: restartTimer()
    onVisibleChanged: restartTimer()
    function restartTimer() {
        if (RootNavigation.snackVisible) hideTimer.restart()
        else hideTimer.stop()
    }

    Text {
        id: label
        objectName: "snackText"
        anchors.left: parent.left
        anchors.right: action.visible ? action.left : parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: AppTheme.fieldRadius
        anchors.rightMargin: AppTheme.fieldRadius
        text: RootNavigation.snackText
        wrapMode: Text.Wrap
        maximumLineCount: 4
        elide: Text.ElideRight
        color: AppColors.onSurface
        font.family: AppTheme.fontFamily
        font.pixelSize: AppTheme.snackSize * AppTheme.textScale
        font.weight: Font.Medium
    }

    Button {
        id: action
        objectName: "snackAction"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.rightMargin: AppTheme.fieldRadius / 2
        visible: RootNavigation.snackActionLabel.length > 0
        flat: true
        text: RootNavigation.snackActionLabel
        Accessible.name: text
        contentItem: Text {
            text: action.text
            color: AppColors.primaryBegin
            font.family: AppTheme.fontFamily
            font.pixelSize: AppTheme.snackSize * AppTheme.textScale
            font.weight: Font.Bold
        }
        background: Item {}
        onClicked: RootNavigation.pressSnackAction(bar.messageId)
    }

    Timer {
        id: hideTimer
        interval: RootNavigation.snackDurationMs
        onTriggered: RootNavigation.expireSnack(bar.messageId)
    }
}
