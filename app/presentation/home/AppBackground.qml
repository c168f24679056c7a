import QtQuick
import Kestova

// The dotted earth behind every full screen, fitted to the width; takes no input.
Rectangle {
    objectName: "appBackground"
    color: AppColors.background

    Image {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        source: "qrc:/Kestova/assets/images/earth_dots.png"
        fillMode: Image.PreserveAspectFit
        // Decoded at the size it is drawn in device pixels: the file's own 1440 pixels would
        // hold 3 MiB for the program's life.
        sourceSize.width: width * Screen.devicePixelRatio
        asynchronous: true
    }
}
