import QtQuick
import QtQuick.Controls
import Kestova

// The whole catalog: choose a server or the fastest, check a group's delays, refresh the list,
// add a key, edit or delete a server.
Item {
    id: page
    objectName: "chooseServerPage"

    readonly property alias model: servers
    // The server the open sheet is about.
    property string sheetServerId
    // The sheets are made when first needed: their text fields would take a good part of the
    // time to the page's first frame.
    property ServerActionsSheet actionsSheet
    property ServerEditSheet editSheet

    function close() {
        if (page.StackView.view) page.StackView.view.pop()
    }

    ChooseServerModel {
        id: servers
        onCloseRequested: page.close()
    }

    AppBackground { anchors.fill: parent }

    ZimkoTopBar {
        id: topBar
        objectName: "chooserTopBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        title: S.serverSearch
        onBackClicked: page.close()
    }

    ListView {
        id: list
        objectName: "serverList"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: topBar.bottom
        anchors.bottom: refresh.top
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        clip: true
        model: servers
        cacheBuffer: 240
        boundsBehavior: Flickable.StopAtBounds
        topMargin: 8
        bottomMargin: 8
        ScrollBar.vertical: ScrollBar {
            policy: AppTheme.scrollIndicator ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
        }

        delegate: Loader {
            id: line
            required property int index
            required property string kind
            required property string title
            required property string serverId
            required property string name
            required property string countryCode
            required property string status
            required property bool selected
            required property bool firstInBlock
            required property bool lastInBlock
            required property int group
            required property bool pingBusy
            required property bool pingHighlighted
            required property bool pingTappable
            required property int placeholderRows
            required property bool hasTarget

            width: ListView.view.width
            sourceComponent: kind === "header" ? headerLine
                           : kind === "placeholder" ? placeholderLine
                           : kind === "addKey" ? addKeyLine : serverLine

            Component {
                id: headerLine
                GroupHeader {
                    objectName: "groupHeader_" + line.group
                    title: line.title
                    showPing: servers.ready
                    busy: line.pingBusy
                    highlighted: line.pingHighlighted
                    tappable: line.pingTappable
                    onPingClicked: servers.checkGroup(line.group)
                }
            }
            Component {
                id: placeholderLine
                PlaceholderBlock {
                    objectName: "placeholder_" + line.group
                    rows: line.placeholderRows
                }
            }
            Component {
                id: addKeyLine
                AbstractButton {
                    objectName: "addKeyRow"
                    implicitHeight: 56
                    Accessible.name: S.addKey
                    onClicked: RootNavigation.showAddKeyModal()
                    background: BlockShape {
                        color: AppColors.backgroundVariant
                        roundTop: line.firstInBlock
                        roundBottom: line.lastInBlock
                    }
                    contentItem: Row {
                        leftPadding: 18
                        spacing: 18
                        AppIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "icons/material/add.svg"
                            size: 22
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: S.addKey
                            color: AppColors.onSurface
                            font.family: AppTheme.fontFamily
                            font.pixelSize: 15 * AppTheme.textScale
                            font.weight: Font.Medium
                        }
                    }
                }
            }
            Component {
                id: serverLine
                ServerRow {
                    readonly property bool fastest: line.kind === "fastest"
                    objectName: fastest ? "fastestRow" : "serverRow_" + line.serverId
                    code: line.countryCode
                    globe: fastest && !line.hasTarget
                    caption: fastest && line.hasTarget ? S.fastest : ""
                    name: fastest && !line.hasTarget ? S.fastest : line.name
                    status: line.status
                    showDot: !fastest || line.hasTarget
                    showMenu: !fastest
                    selected: line.selected
                    firstInBlock: line.firstInBlock
                    lastInBlock: line.lastInBlock
                    onClicked: servers.choose(fastest ? "" : line.serverId)
                    onMenuClicked: page.openActions(line.serverId, line.name)
                }
            }
        }
    }

    // The list fades out at its edges.
    Rectangle {
        anchors.left: list.left
        anchors.right: list.right
        anchors.top: list.top
        height: 16
        gradient: Gradient {
            GradientStop { position: 0; color: AppColors.background }
            GradientStop { position: 1; color: "transparent" }
        }
    }
    Rectangle {
        anchors.left: list.left
        anchors.right: list.right
        anchors.bottom: list.bottom
        height: 16
        gradient: Gradient {
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 1; color: AppColors.background }
        }
    }

    RefreshControl {
        id: refresh
        objectName: "refreshControl"
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8
        anchors.horizontalCenter: parent.horizontalCenter
        loading: servers.loading
        onClicked: servers.refresh()
    }

    function openActions(serverId, name) {
        if (!page.actionsSheet) page.actionsSheet = actionsSheetMaker.createObject(page)
        page.sheetServerId = serverId
        page.actionsSheet.serverName = name
        page.actionsSheet.linkText = servers.readableLink(serverId)
        page.actionsSheet.open()
    }

    function openEdit(name, key) {
        if (!page.editSheet) page.editSheet = editSheetMaker.createObject(page)
        page.editSheet.serverName = name
        page.editSheet.keyText = key
        page.editSheet.open()
    }

    Component {
        id: actionsSheetMaker
        ServerActionsSheet {
            parent: page
            onEditChosen: page.openEdit(serverName, linkText)
            onDeleteChosen: servers.deleteServer(page.sheetServerId)
        }
    }

    Component {
        id: editSheetMaker
        ServerEditSheet {
            parent: page
            onSaved: (name, key) => servers.editServer(page.sheetServerId, name, key)
        }
    }
}
