import QtQuick
import QtQuick.Controls
import Kestova

// The application log, live: filters by level and source, pause, copy, share and clear.
Item {
    id: page
    objectName: "logsPage"

    readonly property alias model: logs

    // The selection across rows: anchor and focus as (row, character of the message).
    property int selAnchorRow: -1
    property int selAnchorPos: 0
    property int selFocusRow: -1
    property int selFocusPos: 0
    readonly property bool hasSelection: selAnchorRow >= 0 && selFocusRow >= 0
                                         && (selAnchorRow !== selFocusRow || selAnchorPos !== selFocusPos)

    function close() {
        if (page.StackView.view) page.StackView.view.pop()
    }

    function clearSelection() {
        selAnchorRow = -1
        selFocusRow = -1
    }

    function dropRows(first, count) {
        if (!hasSelection) return
        if (Math.min(selAnchorRow, selFocusRow) < first + count) {
            clearSelection()
            return
        }
        selAnchorRow -= count
        selFocusRow -= count
    }

    // The [start, end) of a row's message inside the selection, or null.
    function rangeFor(row) {
        if (!hasSelection) return null
        const forward = selAnchorRow < selFocusRow
                        || (selAnchorRow === selFocusRow && selAnchorPos <= selFocusPos)
        const fromRow = forward ? selAnchorRow : selFocusRow
        const fromPos = forward ? selAnchorPos : selFocusPos
        const toRow = forward ? selFocusRow : selAnchorRow
        const toPos = forward ? selFocusPos : selAnchorPos
        if (row < fromRow || row > toRow) return null
        return [row === fromRow ? fromPos : 0, row === toRow ? toPos : 1e9]
    }

    function copySelection() {
        if (hasSelection)
            logs.copyText(logs.selectedText(selAnchorRow, selAnchorPos, selFocusRow, selFocusPos))
    }

    function jumpToEnd() {
        logs.follow = true
        list.positionViewAtEnd()
    }

    LogsViewModel {
        id: logs
        onModelAboutToBeReset: page.clearSelection()
        // The oldest rows leave as new ones come: the selection moves up with its rows.
        onRowsRemoved: (parent, first, last) => page.dropRows(first, last - first + 1)
    }

    Component.onCompleted: logs.requestJumpToBottom()

    // One jump per frame, however many entries arrived since the last one: a request asks for
    // a frame, and the jump happens when it comes.
    Connections {
        target: logs
        function onJumpPendingChanged() {
            if (logs.jumpPending && page.Window.window) page.Window.window.update()
        }
    }
    Connections {
        target: page.Window.window
        enabled: logs.jumpPending
        function onAfterAnimating() {
            if (logs.takeJump()) list.positionViewAtEnd()
        }
    }

    Shortcut {
        sequences: [StandardKey.Copy]
        enabled: page.hasSelection
        onActivated: page.copySelection()
    }

    Rectangle {
        anchors.fill: parent
        color: AppColors.background
    }

    ZimkoTopBar {
        id: topBar
        objectName: "logsTopBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        title: S.logsTitle
        onBackClicked: page.close()

        IconButton {
            objectName: "logsPauseButton"
            iconName: logs.paused ? "icons/material/play_arrow.svg" : "icons/material/pause.svg"
            iconColor: logs.paused ? AppColors.connectingYellow : AppColors.onSurface
            tip: logs.paused ? S.logsResumeStream : S.logsPauseStream
            onClicked: logs.paused ? logs.resume() : logs.pause()
        }
        IconButton {
            id: menuButton
            objectName: "logsMenuButton"
            iconName: "icons/material/more_vert.svg"
            tip: S.logsMenu
            onClicked: menu.open()

            Menu {
                id: menu
                objectName: "logsMenu"
                y: menuButton.height
                MenuItem {
                    objectName: "logsMenuCopy"
                    text: S.logsCopyToClipboard
                    icon.source: "image://kestova/assets/icons/material/copy_all.svg"
                    onTriggered: logs.copyToClipboard()
                }
                MenuItem {
                    objectName: "logsMenuShare"
                    text: S.logsShare
                    icon.source: "image://kestova/assets/icons/material/share.svg"
                    onTriggered: logs.share()
                }
                MenuItem {
                    objectName: "logsMenuClear"
                    text: S.logsClearBuffer
                    icon.source: "image://kestova/assets/icons/material/delete.svg"
                    onTriggered: logs.clear()
                }
            }
        }
    }

    Column {
        id: filters
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: topBar.bottom
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 8

        LogChipLine {
            objectName: "logsLevelChips"
            width: parent.width
            namePrefix: "logsLevelChip_"
            chips: logs.levelChips
            onToggled: index => logs.toggleLevel(index)
        }
        LogChipLine {
            objectName: "logsSourceChips"
            width: parent.width
            namePrefix: "logsSourceChip_"
            chips: logs.sourceChips
            defaultTone: AppColors.primaryEnd
            onToggled: index => logs.toggleSource(index)
        }
    }

    Rectangle {
        id: pausedStrip
        objectName: "logsPausedStrip"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: filters.bottom
        anchors.topMargin: 8
        visible: logs.paused
        height: visible ? pausedText.implicitHeight + 12 : 0
        color: Qt.rgba(AppColors.connectingYellow.r, AppColors.connectingYellow.g,
                       AppColors.connectingYellow.b, 0.16)
        Text {
            id: pausedText
            x: 12
            width: parent.width - 24
            anchors.verticalCenter: parent.verticalCenter
            text: S.logsStreamPaused
            color: AppColors.connectingYellow
            wrapMode: Text.Wrap
            font.family: AppTheme.fontFamily
            font.pixelSize: 12 * AppTheme.textScale
        }
    }

    Rectangle {
        id: divider
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: pausedStrip.bottom
        anchors.topMargin: logs.paused ? 0 : 8
        height: 1
        color: AppColors.separator
    }

    ListView {
        id: list
        objectName: "logsList"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: divider.bottom
        anchors.bottom: parent.bottom
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        clip: true
        model: logs
        boundsBehavior: Flickable.StopAtBounds
        // Rows are built ahead only a little: messages can be long.
        cacheBuffer: 200
        reuseItems: true
        Accessible.role: Accessible.List
        Accessible.name: S.logsTitle

        delegate: LogRow {
            width: ListView.view.width
            selectedRange: page.rangeFor(index)
        }

        onMovementStarted: logs.userScrollStarted()
        onMovementEnded: page.scrollSettled()

        ScrollBar.vertical: ScrollBar {
            objectName: "logsScrollBar"
            policy: AppTheme.scrollIndicator ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            onPressedChanged: pressed ? logs.userScrollStarted() : page.scrollSettled()
        }

        // Dragging over the rows selects their text; the wheel and the scroll bar scroll.
        MouseArea {
            objectName: "logsSelectionArea"
            anchors.fill: parent
            anchors.rightMargin: 12
            acceptedButtons: Qt.LeftButton
            preventStealing: true
            cursorShape: Qt.IBeamCursor

            function hit(mouse) {
                const row = list.indexAt(mouse.x + list.contentX, mouse.y + list.contentY)
                if (row < 0) {
                    const last = list.count - 1
                    return last < 0 ? null : { row: last, pos: 1e9 }
                }
                const item = list.itemAtIndex(row)
                if (!item) return null
                const p = mapToItem(item, mouse.x, mouse.y)
                return { row: row, pos: item.messagePositionAt(p.x, p.y) }
            }
            onPressed: mouse => {
                const at = hit(mouse)
                page.clearSelection()
                if (!at) return
                page.selAnchorRow = at.row
                page.selAnchorPos = at.pos
                page.selFocusRow = at.row
                page.selFocusPos = at.pos
            }
            onPositionChanged: mouse => {
                if (page.selAnchorRow < 0) return
                const at = hit(mouse)
                if (!at) return
                page.selFocusRow = at.row
                page.selFocusPos = at.pos
            }
        }
    }

    function scrollSettled() {
        logs.scrollEnded(list.contentY, list.originY + list.contentHeight - list.height)
    }

    Text {
        objectName: "logsEmptyMessage"
        anchors.centerIn: list
        width: list.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        visible: logs.count === 0
        text: S.language, logs.sourceCount === 0 ? S.logsEmpty : S.logsFilteredOut(logs.sourceCount)
        color: AppColors.secondaryGray
        font.family: AppTheme.fontFamily
        font.pixelSize: 14 * AppTheme.textScale
    }

    RoundButton {
        objectName: "logsScrollToBottomButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        visible: !logs.follow
        width: 44
        height: 44
        Accessible.name: S.logsScrollToBottom
        ToolTip.visible: hovered
        ToolTip.text: S.logsScrollToBottom
        onClicked: page.jumpToEnd()
        background: Rectangle {
            radius: width / 2
            color: AppColors.backgroundVariant
            border.width: 1
            border.color: AppColors.separator
        }
        contentItem: Item {
            AppIcon {
                anchors.centerIn: parent
                name: "icons/material/keyboard_double_arrow_down.svg"
                size: 22
            }
        }
    }
}
