import QtQuick
import Kestova

// What the home screen's current-server row opens (HomePage pushes this route).
ChooseServerPage {
    objectName: "serverChooserRoute"
}
