import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Corvane

// The inventory's home: folders as a grid, the open folder's items, search (typed or from a
// USB scanner) and the restock filter. Every rule lives in HomeScreenState; this file lays it
// out.
Page {
    id: page
    objectName: "homeScreen"

    // Signs out (the home gate's state).
    required property var gateState
    // The page is the top of the stack: the clock ticks and "/" and Escape work only then.
    property bool onTop: true
    readonly property bool narrow: Window.window ? Window.width < 700 : false
    readonly property alias screenState: home

    HomeScreenState {
        id: home
        objectName: "homeScreenState"
        narrow: page.narrow
    }

    onOnTopChanged: if (onTop) focusHolder.forceActiveFocus()
    Component.onCompleted: focusHolder.forceActiveFocus()

    // Notices float above the loose-items bar (a drop target) instead of covering it.
    Binding {
        target: NoticeArea
        property: "bottomClearance"
        value: looseStrip.height
        when: page.onTop && looseStrip.visible
    }
    Component.onDestruction: NoticeArea.bottomClearance = 0

    // The menu's entries come from the state; an entry it leaves out is hidden (and takes no
    // room), dividers follow the window's width class.
    readonly property var menuValues: home.menuEntries.map(e => e.divider ? "-" : e.value)
    function menuHas(value) { return menuValues.indexOf(value) >= 0 }

    function menuChosen(value) {
        if (value === "signout")
            page.gateState.signOut()
        else
            home.menuChosen(value)
    }

    header: ToolBar {
        Material.background: Theme.appBarBackground
        Material.foreground: Theme.appBarForeground
        Material.elevation: Theme.appBarElevation
        implicitHeight: 64

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4
            anchors.rightMargin: 4
            spacing: 4
            ShellLeading { Layout.alignment: Qt.AlignVCenter }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 8
                Layout.alignment: Qt.AlignVCenter
                spacing: 0
                Label {
                    objectName: "homeInventoryName"
                    Layout.fillWidth: true
                    text: home.title
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.textTitleLarge
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                LiveClock {
                    Layout.fillWidth: true
                    running: page.onTop && visible
                }
            }
            OfflineQueueBadge { Layout.alignment: Qt.AlignVCenter }
            HistoryNavButtons { Layout.alignment: Qt.AlignVCenter }
            IconButton {
                objectName: "homeAllFolders"
                visible: !page.narrow
                iconName: "folder"
                label: "All folders"
                onClicked: home.allFolders()
            }
            IconButton {
                objectName: "homeManageItems"
                visible: !page.narrow && home.showManageItems
                iconName: "inventory_2"
                label: "Manage items"
                onClicked: home.push("/items/manage")
            }
            IconButton {
                id: transferButton
                objectName: "homeStockTransfer"
                visible: home.mayTransfer
                iconName: "swap_horiz"
                label: "Stock transfer"
                iconSize: page.narrow ? Theme.iconSizeSmall : Theme.iconSize
                implicitWidth: page.narrow ? 36 : 40
                onClicked: home.push("/cart")
                // Built only while the cart holds lines.
                Loader {
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 2
                    active: home.cartLineCount > 0
                    sourceComponent: Rectangle {
                        objectName: "homeCartBadge"
                        width: Math.max(16, badgeText.implicitWidth + 8)
                        height: 16
                        radius: 8
                        color: Theme.error
                        Label {
                            id: badgeText
                            objectName: "homeCartBadgeText"
                            anchors.centerIn: parent
                            text: home.cartLineCount > 99 ? "99+" : String(home.cartLineCount)
                            textFormat: Text.PlainText
                            font.pixelSize: 10
                            color: Theme.onError
                        }
                    }
                }
            }
            IconButton {
                objectName: "homeSettings"
                visible: !page.narrow
                iconName: "settings"
                label: "Settings"
                onClicked: home.push("/settings")
            }
            IconButton {
                objectName: "homeMoreOptions"
                iconName: "more_vert"
                label: "More options"
                onClicked: moreMenu.open()
                LazyMenu {
                    id: moreMenu
                    // A file of its own: the menu's types load the first time it opens.
                    source: Qt.resolvedUrl("HomeMenu.qml")
                    properties: ({page: page})
                }
            }
        }
    }

    // A scanner's code lands in the search field and runs, wherever the focus is on the page
    // (unless the user is typing into another field).
    ScanCatcher {
        objectName: "homeScanCatcher"
        enabled: page.onTop
        field: searchField
        onScanned: (code) => {
            searchField.forceActiveFocus()
            home.scanned(code)
            searchField.selectAll()
        }
    }

    // Takes the focus when the screen opens, so the shortcuts work before any click.
    FocusScope {
        id: focusHolder
        objectName: "homeFocusHolder"
        anchors.fill: parent
        focus: true

        Keys.onPressed: (event) => {
            if (!page.onTop)
                return
            const modifiers = event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier)
            if (event.text === "/" && modifiers === 0 && !searchField.activeFocus) {
                searchField.forceActiveFocus()
                event.accepted = true
            } else if (event.key === Qt.Key_Escape && searchField.activeFocus) {
                home.clearSearch()
                // The scope would hand the focus straight back to the field.
                searchField.focus = false
                focusHolder.forceActiveFocus()
                event.accepted = true
            }
        }

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            Label {
                objectName: "homeStatus"
                visible: text !== ""
                Layout.fillWidth: true
                Layout.leftMargin: Theme.spaceL
                Layout.rightMargin: Theme.spaceL
                Layout.topMargin: Theme.spaceXs
                text: home.statusText
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: Theme.textLabel
                color: Theme.onSurfaceVariant
            }

            // Scope chips, scrolling sideways on a narrow window.
            Flickable {
                Layout.fillWidth: true
                Layout.topMargin: Theme.spaceS
                Layout.leftMargin: Theme.spaceL
                Layout.rightMargin: Theme.spaceL
                implicitHeight: chips.implicitHeight
                contentWidth: chips.implicitWidth
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                Row {
                    id: chips
                    spacing: Theme.spaceS
                    AppChip {
                        objectName: "homeScopeRoot"
                        text: "All folders"
                        checked: home.scopeKind === 0
                        onClicked: { checked = Qt.binding(() => home.scopeKind === 0); home.showRoot() }
                    }
                    AppChip {
                        id: unfiledChip
                        objectName: "homeScopeUnfiled"
                        text: "Items not in a folder"
                        checked: home.scopeKind === 1
                        onClicked: { checked = Qt.binding(() => home.scopeKind === 1); home.showLooseItems() }
                        DropArea {
                            id: unfiledDrop
                            objectName: "homeUnfiledDrop"
                            anchors.fill: parent
                            enabled: home.mayMoveItems
                            keys: ["corvane/item"]
                            onDropped: (event) => {
                                const id = event.source && event.source.dragItemId ? event.source.dragItemId : ""
                                if (id !== "") {
                                    event.accept()
                                    home.itemDropped(id, "")
                                }
                            }
                        }
                        Rectangle {
                            anchors.fill: parent
                            radius: Theme.chipRadius
                            color: "transparent"
                            border.width: 2
                            border.color: Theme.primary
                            opacity: home.mayMoveItems && (home.draggingItemId !== "" || unfiledDrop.containsDrag) ? 1 : 0
                            Behavior on opacity { NumberAnimation { duration: 150 } }
                        }
                    }
                }
            }

            // Breadcrumb of the open folder.
            Flow {
                objectName: "homeBreadcrumb"
                visible: home.scopeKind === 2 && home.folderPath.length > 0
                Layout.fillWidth: true
                Layout.leftMargin: Theme.spaceM
                Layout.rightMargin: Theme.spaceL
                spacing: 0
                TextButton {
                    objectName: "breadcrumbRoot"
                    text: "All folders"
                    onClicked: home.showRoot()
                }
                Repeater {
                    model: home.folderPath
                    delegate: Row {
                        required property var modelData
                        required property int index
                        Icon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "chevron_right"
                            size: Theme.iconSizeSmall
                            color: Theme.onSurfaceVariant
                        }
                        TextButton {
                            objectName: "breadcrumb_" + modelData.id
                            text: modelData.name
                            font.bold: index === home.folderPath.length - 1
                            onClicked: home.openFolder(modelData.id)
                        }
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: Theme.spaceL
                Layout.rightMargin: Theme.spaceL
                Layout.topMargin: Theme.spaceS
                spacing: Theme.spaceS
                AppTextField {
                    id: searchField
                    objectName: "homeSearchField"
                    Layout.fillWidth: true
                    placeholderText: "Search by name or SKU (USB scanner works here)"
                    maximumLength: 200
                    leftPadding: 40
                    rightPadding: text !== "" ? 84 : 44
                    // A home made afresh goes on with the search it holds (or was asked to show).
                    Component.onCompleted: text = home.searchText
                    Connections {
                        target: home
                        function onSearchTextChanged() {
                            if (searchField.text !== home.searchText)
                                searchField.text = home.searchText
                        }
                    }
                    // A paste stays one line; a scanner's separators go.
                    onTextEdited: {
                        const clean = text.replace(/[\r\n\t]+/g, " ").replace(/[\u0000-\u001f\u007f]/g, "")
                        if (clean !== text)
                            text = clean
                        home.searchText = clean
                    }
                    // Return searches at once and selects the text, so the next scan replaces it.
                    onAccepted: {
                        home.searchNow()
                        selectAll()
                    }
                    Icon {
                        anchors.left: parent.left
                        anchors.leftMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        name: "search"
                        size: Theme.iconSizeSmall
                        color: Theme.onSurfaceVariant
                    }
                    IconButton {
                        id: barcodeButton
                        objectName: "homeBarcode"
                        anchors.right: parent.right
                        anchors.rightMargin: 2
                        anchors.verticalCenter: parent.verticalCenter
                        iconName: "qr_code_scanner"
                        label: "Enter or USB-scan barcode"
                        focusPolicy: Qt.NoFocus
                        onClicked: home.scanBarcode()
                    }
                    IconButton {
                        objectName: "homeSearchClear"
                        visible: searchField.text !== ""
                        anchors.right: barcodeButton.left
                        anchors.rightMargin: 0
                        anchors.verticalCenter: parent.verticalCenter
                        iconName: "close"
                        label: "Clear search"
                        focusPolicy: Qt.NoFocus
                        onClicked: home.clearSearch()
                    }
                }
                AppChip {
                    objectName: "homeNeedsRestock"
                    text: "Needs restock"
                    checked: home.lowStockOnly
                    onClicked: { checked = Qt.binding(() => home.lowStockOnly); home.setLowStockOnly(!home.lowStockOnly) }
                    Icon {
                        visible: home.lowStockOnly
                        anchors.right: parent.right
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        name: "warning"
                        size: 16
                        color: Theme.error
                    }
                    rightPadding: home.lowStockOnly ? 28 : 12
                }
                AppChip {
                    // Inside a folder a search covers it and its subfolders; this widens it.
                    objectName: "homeWholeInventory"
                    visible: home.scopeKind === 2
                    text: "Whole inventory"
                    checked: home.wholeInventory
                    onClicked: { checked = Qt.binding(() => home.wholeInventory); home.setWholeInventory(!home.wholeInventory) }
                }
            }

            Item {
                id: centre
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.topMargin: Theme.spaceS

                // Over the top of the list rather than in the layout, so the cards do not move
                // under the pointer when a drag starts.
                Pane {
                    objectName: "homeMoveBanner"
                    visible: home.draggingItemId !== "" && home.mayMoveItems
                    z: 10
                    anchors.top: parent.top
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.leftMargin: Theme.spaceL
                    anchors.rightMargin: Theme.spaceL
                    padding: Theme.spaceS
                    background: Rectangle { radius: 8; color: Theme.secondaryContainer }
                    RowLayout {
                        anchors.fill: parent
                        Label {
                            Layout.fillWidth: true
                            text: "Drop the item onto a folder (or “Items not in a folder”)."
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: Theme.onSecondaryContainer
                        }
                        TextButton {
                            text: "Cancel"
                            onClicked: home.draggingItemId = ""
                        }
                    }
                }

                BusyIndicator {
                    objectName: "homeFoldersLoading"
                    anchors.centerIn: parent
                    running: home.foldersLoading
                    visible: running
                }
                Column {
                    visible: !home.foldersLoading && home.foldersError !== ""
                    anchors.centerIn: parent
                    width: Math.min(parent.width - 2 * Theme.spaceL, Theme.panelWidth)
                    spacing: Theme.spaceM
                    Label {
                        objectName: "homeFoldersError"
                        visible: parent.visible
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: "Could not load folders:\n" + home.foldersError
                        textFormat: Text.PlainText
                        color: Theme.error
                    }
                    // Loads the folders (and the catalog) again.
                    OutlinedButton {
                        objectName: "homeFoldersRetry"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "Retry"
                        enabled: !home.refreshing
                        onClicked: home.refresh()
                    }
                }

                // The list (and its card and row types) is made once the folders first
                // answer, beside the page rather than before its first picture: until then it
                // has nothing to show. It stays through later reloads (a pull to refresh).
                OnceLoader {
                    id: list
                    anchors.fill: parent
                    visible: !home.foldersLoading && home.foldersError === ""
                    startWhen: !home.foldersLoading
                    Component.onCompleted: setSource("HomeCenterList.qml", {home: home})
                    Binding {
                        target: list.item
                        property: "narrow"
                        value: page.narrow
                        when: list.item !== null
                    }
                    Binding {
                        target: list.item
                        property: "railWidth"
                        value: rail.visible ? rail.width + Theme.spaceS : 0
                        when: list.item !== null
                    }
                }

                HoverActionRail {
                    id: rail
                    objectName: "homeActionRail"
                    visible: home.mayManageItems || home.mayManageFolders
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: Theme.spaceL
                    narrow: page.narrow
                    showNewFolder: home.mayManageFolders
                    showNewItem: home.mayManageItems
                    onNewFolder: home.push("/folders")
                    onNewItem: home.newItem()
                }
            }

            PinnedUnfiledStrip {
                id: looseStrip
                Layout.fillWidth: true
                home: home
            }
        }
    }
}
