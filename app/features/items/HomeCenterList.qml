import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// The home screen's one scrolling list: folder section, item list, empty states and paging,
// as rows the screen state composes. Pulling past the top refreshes.
ListView {
    id: list
    objectName: "homeCenterList"
    required property var home
    property bool narrow: false
    property real railWidth: 0
    readonly property real sideMargin: Theme.spaceL
    // The action rail keeps a gutter of its own at the right, so it never covers a card.
    readonly property real innerWidth: width - 2 * sideMargin - railWidth

    clip: true
    boundsBehavior: Flickable.DragAndOvershootBounds
    cacheBuffer: 400
    spacing: Theme.spaceS
    ScrollBar.vertical: ScrollBar {}

    model: KeyedListModel {
        keyRole: "key"
        rows: list.home.rows
    }

    // Folder cards per line: three on a narrow window, else as many 180-wide tiles as fit.
    readonly property int folderColumns: narrow ? 3 : Math.max(1, Math.ceil((innerWidth + 12) / (180 + 12)))
    readonly property real folderSpacing: narrow ? 8 : 12
    readonly property real folderCardWidth: (innerWidth - folderSpacing * (folderColumns - 1)) / folderColumns
    readonly property real folderCardHeight: folderCardWidth / (narrow ? 0.82 : 0.72)
    // Another folder or scope starts at its top, not scrolled as the last one was.
    readonly property string scopeKey: home.scopeKind + ":" + home.scopeFolderId
    onScopeKeyChanged: positionViewAtBeginning()
    onFolderColumnsChanged: home.folderColumns = folderColumns
    Component.onCompleted: home.folderColumns = folderColumns

    // Pull to refresh: a drag past the top starts it; the spinner stays until it ends.
    readonly property bool pulledFar: contentY < originY - 72
    onDragEnded: if (pulledFar && !home.refreshing) home.refresh()
    header: Item {
        width: list.width
        height: list.home.refreshing ? 40 : 0
        BusyIndicator {
            objectName: "homeRefreshing"
            anchors.centerIn: parent
            running: list.home.refreshing
            visible: running
            height: 32
        }
    }

    delegate: Loader {
        id: cell
        required property var row
        required property int index
        x: list.sideMargin
        width: list.innerWidth
        sourceComponent: {
            switch (row.kind) {
            case "looseNote": return looseNote
            case "folderHeader": return sectionHeader
            case "itemsHeader": return sectionHeader
            case "noFolders": return noFolders
            case "folderLine": return folderLine
            case "getStarted": return getStarted
            case "itemsLoading": return itemsLoading
            case "itemsError": return itemsError
            case "itemsEmpty": return itemsEmpty
            case "group": return groupRow
            case "loadMore": return loadMore
            default: return spacer
            }
        }

        Component {
            id: looseNote
            Label {
                objectName: "homeLooseNote"
                topPadding: Theme.spaceXl
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: cell.row.text
                textFormat: Text.PlainText
                color: Theme.onSurfaceVariant
            }
        }
        Component {
            id: sectionHeader
            RowLayout {
                objectName: cell.row.kind === "folderHeader" ? "homeFolderHeader" : "homeItemsHeader"
                Label {
                    Layout.fillWidth: true
                    Layout.topMargin: Theme.spaceS
                    text: cell.row.title
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.textTitleMedium
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                }
                TextButton {
                    objectName: "homeManageFolders"
                    visible: cell.row.kind === "folderHeader" && cell.row.manage === true
                    text: "Manage"
                    onClicked: list.home.push("/folders")
                }
            }
        }
        Component {
            id: noFolders
            EmptyStateCard {
                objectName: "homeNoFolders"
                iconName: "folder_open"
                title: cell.row.title
                text: cell.row.text
                primaryLabel: cell.row.newFolder ? "New folder" : ""
                primaryIcon: "create_new_folder"
                onPrimaryTriggered: list.home.push("/folders")
            }
        }
        Component {
            id: getStarted
            EmptyStateCard {
                objectName: "homeGetStarted"
                iconName: "rocket_launch"
                title: "Get started"
                text: cell.row.text
                primaryLabel: cell.row.newFolder ? "New folder" : ""
                primaryIcon: "create_new_folder"
                secondaryLabel: cell.row.newItem ? "New item" : ""
                onPrimaryTriggered: list.home.push("/folders")
                onSecondaryTriggered: list.home.push("/items/new")
            }
        }
        Component {
            id: folderLine
            Row {
                spacing: list.folderSpacing
                // Keyed, so a card whose counts change is updated in place (its picture stays).
                Repeater {
                    model: KeyedListModel {
                        keyRole: "id"
                        rows: cell.row.folders
                    }
                    delegate: FolderDropCard {
                        required property var row
                        readonly property var modelData: row
                        folder: row
                        width: list.folderCardWidth
                        height: list.folderCardHeight
                        canRename: list.home.mayManageFolders
                        dropsAllowed: list.home.mayMoveItems
                        dragging: list.home.draggingItemId !== ""
                        onOpenRequested: list.home.openFolder(modelData.id)
                        onRenameRequested: list.home.renameFolderTapped(modelData.id)
                        onMoveRequested: list.home.moveFolderTapped(modelData.id)
                        onItemDropped: (itemId) => list.home.itemDropped(itemId, modelData.id)
                    }
                }
            }
        }
        Component {
            id: itemsLoading
            Item {
                implicitHeight: 120
                BusyIndicator {
                    objectName: "homeItemsLoading"
                    anchors.centerIn: parent
                    running: true
                }
            }
        }
        Component {
            id: itemsError
            Label {
                objectName: "homeItemsError"
                topPadding: Theme.spaceXl
                bottomPadding: Theme.spaceXl
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: cell.row.text
                textFormat: Text.PlainText
                color: Theme.error
            }
        }
        Component {
            id: itemsEmpty
            EmptyStateCard {
                objectName: "homeItemsEmpty"
                readonly property bool offersNewItem: cell.row.action === "newItem"
                iconName: offersNewItem ? "inventory_2" : "search_off"
                title: cell.row.title
                text: cell.row.text
                primaryLabel: cell.row.actionLabel || ""
                primaryIcon: offersNewItem ? "add" : "clear"
                onPrimaryTriggered: {
                    if (offersNewItem)
                        list.home.newItem()
                    else
                        list.home.clearFilters()
                }
            }
        }
        Component {
            id: groupRow
            ParentItemCard {
                group: cell.row
                home: list.home
            }
        }
        Component {
            id: loadMore
            Item {
                implicitHeight: 56
                OutlinedButton {
                    objectName: "homeLoadMore"
                    anchors.centerIn: parent
                    visible: !cell.row.loading
                    text: "Load more"
                    onClicked: list.home.loadMore()
                }
                BusyIndicator {
                    objectName: "homeLoadingMore"
                    anchors.centerIn: parent
                    running: cell.row.loading === true
                    visible: running
                }
            }
        }
        Component {
            id: spacer
            // Room under the last row for the action rail, and something to pull on.
            Item { implicitHeight: 96 }
        }
    }
}
