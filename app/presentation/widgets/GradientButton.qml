import QtQuick
import QtQuick.Controls
import Kestova

// A full-width button filled with the brand gradient; shows a small spinner instead of its
// label (and does nothing) while `busy`.
Rectangle {
    id: button

    property string text: ""
    property bool busy: false
    property real textSize: AppTheme.buttonTextSize

    signal clicked()

    implicitHeight: AppTheme.buttonHeight
    radius: AppTheme.fieldRadius
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: AppColors.primaryBegin }
        GradientStop { position: 1; color: AppColors.primaryEnd }
    }

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: if (!busy) clicked()

    Text {
        objectName: "buttonLabel"
        anchors.fill: parent
        anchors.leftMargin: AppTheme.spacing / 2
        anchors.rightMargin: AppTheme.spacing / 2
        visible: !button.busy
        text: button.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        maximumLineCount: 1
        color: AppColors.onSurface
        font.family: AppTheme.fontFamily
        font.pixelSize: button.textSize * AppTheme.textScale
        font.weight: Font.DemiBold
    }

    BusyIndicator {
        objectName: "buttonSpinner"
        anchors.centerIn: parent
        height: parent.height * 0.55
        width: height
        visible: button.busy
        running: visible
        palette.dark: AppColors.onSurface
    }

    MouseArea {
        anchors.fill: parent
        enabled: !button.busy
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: button.clicked()
    }
}
