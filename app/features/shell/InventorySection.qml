import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// One inventory in the sidebar: a card with its header and, when open, its scopes and
// folder tree.
Rectangle {
    id: section
    property var membership
    property SidebarState sidebarState
    // The sidebar's list: rows far outside its viewport are not built. None: every row is.
    property Flickable view: null
    // How far beyond the viewport rows are kept built, so scrolling finds them ready.
    readonly property real rowBuffer: 400

    readonly property string orgId: membership ? membership.organizationId : ""
    readonly property bool selected: sidebarState !== null && orgId !== "" && sidebarState.selectedOrgId === orgId
    readonly property bool open: sidebarState !== null && orgId !== "" && sidebarState.openOrgIds.indexOf(orgId) >= 0
    readonly property string orgName: membership && membership.organizationName ? membership.organizationName : "Inventory"

    objectName: "sidebarCard_" + orgId
    implicitHeight: column.implicitHeight
    radius: Theme.cardRadius
    color: selected ? Qt.tint(Theme.surfaceContainerLow, Qt.rgba(Theme.primaryContainer.r, Theme.primaryContainer.g,
                                                                  Theme.primaryContainer.b, 0.6))
                    : Theme.surfaceContainerLow
    border.width: 1
    border.color: selected ? Theme.primary : Theme.cardBorder
    clip: true

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0

        ItemDelegate {
            id: header
            objectName: "sidebarSection_" + section.orgId
            Layout.fillWidth: true
            leftPadding: 4
            rightPadding: 12
            topPadding: 4
            bottomPadding: 4
            background: SidebarRowBackground { control: header }
            onClicked: section.sidebarState.sectionTapped(section.orgId)

            contentItem: RowLayout {
                spacing: 4
                IconButton {
                    objectName: "sidebarToggle_" + section.orgId
                    iconName: section.open ? "expand_more" : "chevron_right"
                    implicitWidth: 36
                    implicitHeight: 36
                    topInset: 0
                    bottomInset: 0
                    label: section.open ? "Collapse" : "Expand"
                    onClicked: section.sidebarState.toggleOrg(section.orgId)
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Label {
                        objectName: "sidebarSectionName_" + section.orgId
                        Layout.fillWidth: true
                        text: section.orgName
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.textBody
                        font.bold: section.selected
                        color: section.selected ? Theme.onPrimaryContainer : Theme.onSurface
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    Label {
                        objectName: "sidebarSectionSubtitle_" + section.orgId
                        Layout.fillWidth: true
                        text: (section.selected ? "Open now · " : "")
                              + (section.membership && section.membership.isAdmin ? "Admin" : "Staff")
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.textLabel
                        color: Theme.onSurfaceVariant
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
                Icon {
                    name: "warehouse"
                    size: 20
                    color: section.selected ? Theme.primary : Theme.onSurfaceVariant
                }
            }
        }

        Loader {
            id: bodyLoader
            Layout.fillWidth: true
            active: section.open
            visible: active
            sourceComponent: body
        }
    }

    Component {
        id: body
        ColumnLayout {
            id: bodyColumn
            spacing: 0

            Watch {
                id: folders
                provider: "sidebarFoldersForOrgProvider"
                arg: section.orgId
            }
            Watch {
                id: stats
                provider: "folderStatisticsForOrgProvider"
                arg: section.orgId
            }
            // Built in C++ from the folders, their figures and the open folders' pages of items,
            // so a large catalog never passes through JavaScript.
            readonly property var rows: folders.hasValue
                ? (folders.revision, stats.revision, section.sidebarState.itemsRevision,
                   section.sidebarState.treeRows(section.orgId, section.sidebarState.openFolderIds))
                : []
            readonly property string selectedFolderId: section.selected ? section.sidebarState.scopeFolderId : ""

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 1
                color: Theme.outlineVariant
            }
            SidebarRow {
                objectName: "sidebarAllFolders_" + section.orgId
                Layout.fillWidth: true
                iconName: "folder_copy"
                text: "All folders"
                highlighted: section.selected && section.sidebarState.scopeFolderId === ""
                             && !section.sidebarState.scopeUnfiled
                onClicked: section.sidebarState.allFoldersTapped(section.orgId)
            }
            SidebarRow {
                objectName: "sidebarUnfiled_" + section.orgId
                Layout.fillWidth: true
                iconName: "inventory"
                text: "Unfiled items"
                highlighted: section.selected && section.sidebarState.scopeUnfiled
                onClicked: section.sidebarState.unfiledTapped(section.orgId)
            }
            ProgressBar {
                objectName: "sidebarFoldersLoading_" + section.orgId
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                implicitHeight: 2
                visible: !folders.hasValue && !folders.hasError
                indeterminate: visible
            }
            Label {
                objectName: "sidebarFoldersError_" + section.orgId
                Layout.fillWidth: true
                Layout.margins: 12
                Layout.leftMargin: 28
                visible: folders.hasError
                text: "Could not load folders"
                color: Theme.error
                elide: Text.ElideRight
            }
            Label {
                objectName: "sidebarNoFolders_" + section.orgId
                Layout.fillWidth: true
                Layout.margins: 12
                Layout.leftMargin: 28
                visible: folders.hasValue && !folders.hasError && bodyColumn.rows.length === 0
                text: "No folders yet"
                color: Theme.onSurfaceVariant
                elide: Text.ElideRight
            }
            Repeater {
                // Opening a folder inserts its rows; the rows already shown stay as they are.
                model: KeyedListModel {
                    keyRole: "id"
                    rows: folders.hasError ? [] : bodyColumn.rows
                }
                // A folder of many items opens to many rows: a row is built only near the
                // viewport; elsewhere it keeps its place at its last height (36 until built).
                delegate: Loader {
                    id: rowSlot
                    required property var row
                    property real knownHeight: 36
                    readonly property real rowTop: section.y + bodyLoader.y + y
                    Layout.fillWidth: true
                    Layout.preferredHeight: item ? item.implicitHeight : knownHeight
                    active: !section.view
                            || (rowTop + knownHeight >= section.view.contentY - section.rowBuffer
                                && rowTop <= section.view.contentY + section.view.height + section.rowBuffer)
                    sourceComponent: row.kind === "folder" ? folderRow : row.kind === "more" ? moreRow : itemRow
                    Binding {
                        when: rowSlot.item !== null
                        rowSlot.knownHeight: rowSlot.item ? rowSlot.item.implicitHeight : rowSlot.knownHeight
                        restoreMode: Binding.RestoreNone
                    }
                }
            }
            Item {
                implicitHeight: 6
            }

            Component {
                id: folderRow
                FolderNode {
                    row: parent ? parent.row : null
                    highlighted: row !== null && bodyColumn.selectedFolderId === row.id
                    onToggle: section.sidebarState.toggleFolder(row.id)
                    onClicked: section.sidebarState.folderTapped(section.orgId, row.id)
                }
            }
            Component {
                id: moreRow
                SidebarRow {
                    property var row: parent ? parent.row : null
                    objectName: row ? "sidebarMore_" + row.name : ""
                    leftPadding: row ? row.indent : 56
                    iconName: "expand_more"
                    text: row && row.loading ? "Loading…" : "Load more"
                    enabled: row !== null && !row.loading
                    onClicked: section.sidebarState.loadMoreItems(section.orgId, row.name)
                    // Built only near the viewport: scrolling down to it reads the next page.
                    Component.onCompleted: if (row && !row.loading && section.view) Qt.callLater(section.sidebarState.loadMoreItems, section.orgId, row.name)
                }
            }
            Component {
                id: itemRow
                SidebarRow {
                    property var row: parent ? parent.row : null
                    objectName: row ? "sidebarItem_" + row.id : ""
                    leftPadding: row ? row.indent : 56
                    iconName: "category"
                    text: row ? row.name : ""
                    trailingText: row ? String(row.quantity) : ""
                    onClicked: section.sidebarState.itemTapped(section.orgId, row.id)
                }
            }
        }
    }
}
