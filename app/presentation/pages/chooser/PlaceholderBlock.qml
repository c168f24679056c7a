import QtQuick
import Kestova

// Stands for a group's rows while the list is refreshed.
Rectangle {
    property int rows: 3
    implicitHeight: rows * 60
    radius: 14
    color: AppColors.backgroundVariant
    opacity: 0.6
}
