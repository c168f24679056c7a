import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import Kestova

// The key field of both key screens: a rounded box with a single-line monospaced input and,
// when the screen applies keys from it (`applies`), a square apply button on its right.
Rectangle {
    id: box
    objectName: "plainKeyField"

    property alias text: input.text
    property alias input: input
    // Whether Enter and the apply button apply the key (`applyRequested`).
    property bool applies: false

    signal edited(string text)
    signal applyRequested()

    readonly property bool canApply: input.text.trim().length > 0

    implicitHeight: AppTheme.keyFieldHeight
    radius: AppTheme.fieldRadius
    color: AppColors.backgroundVariant

    TextField {
        id: input
        objectName: "keyInput"
        anchors.left: parent.left
        anchors.right: box.applies ? applyButton.left : parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: AppTheme.fieldRadius / 2
        anchors.rightMargin: AppTheme.fieldRadius / 2
        placeholderText: S.keyFieldHint
        placeholderTextColor: AppColors.secondaryGray
        color: AppColors.onSurface
        selectionColor: AppColors.primary
        selectedTextColor: AppColors.onSurface
        font.family: AppTheme.monoFontFamily
        font.pixelSize: AppTheme.keyFieldTextSize * AppTheme.textScale
        inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                          | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
        selectByMouse: true
        background: Item {}
        Accessible.name: S.pasteKeyToConnect
        onTextEdited: box.edited(text)
        onAccepted: if (box.applies) box.applyRequested()
    }

    Rectangle {
        id: applyButton
        objectName: "applyButton"
        visible: box.applies
        enabled: box.canApply
        width: height
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: parent.right
        anchors.margins: AppTheme.fieldRadius / 2
        radius: AppTheme.fieldRadius * 0.75
        color: enabled ? AppColors.primary : AppColors.disabledFill
        gradient: enabled ? brandGradient : null

        Accessible.role: Accessible.Button
        Accessible.name: S.applyConfiguration
        Accessible.onPressAction: if (enabled) box.applyRequested()

        Gradient {
            id: brandGradient
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: AppColors.primaryBegin }
            GradientStop { position: 1; color: AppColors.primaryEnd }
        }

        // A forward arrow.
        Shape {
            id: arrow
            anchors.centerIn: parent
            width: parent.width * 0.4
            height: width
            ShapePath {
                strokeColor: applyButton.enabled ? AppColors.onSurface
                                                 : AppColors.disabledForeground
                strokeWidth: 2.5
                fillColor: "transparent"
                capStyle: ShapePath.RoundCap
                joinStyle: ShapePath.RoundJoin
                startX: 0; startY: arrow.height / 2
                PathLine { x: arrow.width; y: arrow.height / 2 }
                PathMove { x: arrow.width * 0.55; y: 0 }
                PathLine { x: arrow.width; y: arrow.height / 2 }
                PathLine { x: arrow.width * 0.55; y: arrow.height }
            }
        }

        MouseArea {
            objectName: "applyButtonArea"
            anchors.fill: parent
            enabled: applyButton.enabled
            cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: box.applyRequested()
        }
    }
}
