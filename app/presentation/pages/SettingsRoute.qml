import QtQuick
import Kestova

// What the home header's settings button opens (HomePage pushes this route).
SettingsPage {
    objectName: "settingsRoute"
}
