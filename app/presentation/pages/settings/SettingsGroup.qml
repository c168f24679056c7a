import QtQuick
import Kestova

// One card holding a section's rows, with a separator line between consecutive rows. A group
// without rows shows nothing: it is as tall as its shown rows. (Its visibility must not follow
// the rows': while the page is covered every row reads as hidden, and a group hidden for that
// would keep its rows hidden when the page shows again.)
Rectangle {
    id: group
    default property alias rows: column.data

    implicitHeight: column.implicitHeight
    height: implicitHeight
    radius: 16
    color: AppColors.backgroundVariant
    clip: true

    Column {
        id: column
        width: parent.width
    }

    // Separators above every row but the first.
    Repeater {
        model: column.visibleChildren.length > 1 ? column.visibleChildren.length - 1 : 0
        Rectangle {
            required property int index
            x: 60
            width: group.width - x
            height: 1
            y: column.visibleChildren[index + 1].y
            color: AppColors.separator
        }
    }
}
