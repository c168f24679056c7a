import QtQuick
import Kestova

// One row of the log: the time in the first column, then either a session marker centred in
// the rest, or the source in a second column and the message, wrapping, in the level's colour.
// The text is selected by the page (rows take part in one selection across the list).
Item {
    id: row
    required property int index
    required property string timeLabel
    required property string sourceName
    required property string message
    required property color levelColor
    required property bool sessionMarker
    // The part of the message selected, as [start, end) in characters, or none.
    property var selectedRange: null

    readonly property string markerOpen: "—— "
    readonly property string markerClose: " ——"
    readonly property int messageOffset: sessionMarker ? markerOpen.length : 0
    // A row lays out at most this many characters of its message (laying out tens of
    // thousands would stall the frame); copy and export keep the whole message.
    readonly property int shownLimit: 2000
    readonly property string shownMessage: message.length > shownLimit
                                           ? message.substring(0, shownLimit) + "\u2026" : message

    implicitHeight: Math.max(timeText.implicitHeight, body.implicitHeight) + 4

    // The character of the message under a point of the row (0 before it, its length after it).
    function messagePositionAt(x, y) {
        const p = row.mapToItem(body, x, y)
        if (p.x < 0) return 0
        const pos = body.positionAt(p.x, p.y) - messageOffset
        // At or past the end of a cut message: the rest of the whole message.
        if (pos >= shownMessage.length) return message.length
        return Math.max(0, pos)
    }

    onSelectedRangeChanged: {
        if (selectedRange)
            body.select(Math.min(selectedRange[0] + messageOffset, body.length),
                        Math.min(selectedRange[1] + messageOffset, body.length))
        else
            body.deselect()
    }

    Text {
        id: timeText
        x: 0
        y: 2
        width: 64
        text: row.timeLabel
        color: AppColors.secondaryGray
        font.family: AppTheme.monoFontFamily
        font.pixelSize: 12 * AppTheme.textScale
    }
    Text {
        id: sourceText
        x: timeText.width
        y: 2
        width: 84
        visible: !row.sessionMarker
        text: row.sessionMarker ? "" : row.sourceName
        color: row.levelColor
        font.family: AppTheme.monoFontFamily
        font.pixelSize: 12 * AppTheme.textScale
        font.bold: true
    }
    TextEdit {
        id: body
        objectName: "logRowText"
        x: row.sessionMarker ? timeText.width : timeText.width + sourceText.width
        y: 2
        width: row.width - x
        readOnly: true
        selectByMouse: false
        activeFocusOnPress: false
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.WrapAnywhere
        horizontalAlignment: row.sessionMarker ? TextEdit.AlignHCenter : TextEdit.AlignLeft
        text: row.sessionMarker ? row.markerOpen + row.shownMessage + row.markerClose : row.shownMessage
        color: row.sessionMarker ? AppColors.onSurface : row.levelColor
        selectionColor: AppColors.primary
        selectedTextColor: AppColors.onSurface
        font.family: AppTheme.monoFontFamily
        font.pixelSize: 12 * AppTheme.textScale
        font.bold: row.sessionMarker
    }
}
