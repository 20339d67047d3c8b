import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Corvane

// One item: photo and stock, variations or its parent, details and history. The rules live in
// ItemDetailState; controls the viewer may not use are hidden, not disabled.
Page {
    id: page
    objectName: "itemDetailScreen"
    property string itemId: ""
    readonly property alias screenState: detail
    readonly property bool ready: detail.phase === "ready"
    readonly property var flags: detail.flags
    readonly property color upColor: Theme.dark ? "#81c784" : "#2e7d32"
    readonly property color downColor: Theme.dark ? "#ffb74d" : "#e65100"

    ItemDetailState {
        id: detail
        objectName: "itemDetailState"
        itemId: page.itemId
    }

    // A scan with the focus anywhere but a text field opens the scanned item.
    ScanCatcher {
        objectName: "itemScanCatcher"
        enabled: page.StackView.status === StackView.Active || page.StackView.view === null
        onScanned: (code) => detail.scanned(code)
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
            ShellLeading {
                objectName: "screenPageBack"
                Layout.alignment: Qt.AlignVCenter
                showBack: true
                onBack: Shell.goBackOrHome()
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 8
                Layout.alignment: Qt.AlignVCenter
                spacing: 0
                Label {
                    objectName: "itemTitle"
                    Layout.fillWidth: true
                    text: detail.title
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.textTitleLarge
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                LiveClock {
                    Layout.fillWidth: true
                    visible: page.ready
                }
            }
            OfflineQueueBadge { Layout.alignment: Qt.AlignVCenter }
            HistoryNavButtons {}
            IconButton {
                objectName: "itemManageAll"
                visible: page.ready && detail.showManageAll
                iconName: "list_alt"
                label: "Manage all items"
                onClicked: detail.manageAll()
            }
            IconButton {
                objectName: "itemInventoryList"
                visible: page.ready
                iconName: "home"
                label: "Inventory list"
                onClicked: detail.inventoryList()
            }
            IconButton {
                objectName: "itemPrintLabels"
                visible: page.ready && detail.canPrintLabels
                iconName: "qr_code_2"
                label: "Print SKU / QR labels"
                onClicked: detail.printLabels()
            }
            IconButton {
                objectName: "itemSaveLabelsPdf"
                visible: page.ready && detail.canPrintLabels
                iconName: "save_alt"
                label: "Save labels as PDF…"
                onClicked: detail.saveLabelsPdf()
            }
            IconButton {
                objectName: "itemTransfer"
                visible: page.ready && page.flags.transfer === true
                iconName: "swap_horiz"
                label: "Transfer to another inventory"
                onClicked: detail.showTransferDialog()
            }
            IconButton {
                objectName: "itemEdit"
                visible: page.ready && page.flags.manageItems === true
                iconName: "edit"
                label: "Edit item"
                onClicked: detail.edit()
            }
            IconButton {
                objectName: "itemDelete"
                visible: page.ready && page.flags.manageItems === true
                iconName: "delete"
                label: "Delete item"
                iconColor: Theme.error
                onClicked: detail.confirmDelete()
            }
        }
    }

    BusyIndicator {
        objectName: "itemLoading"
        anchors.centerIn: parent
        running: visible
        visible: detail.phase === "loading"
    }
    Label {
        objectName: "itemLoadError"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 520)
        visible: detail.phase === "error"
        text: detail.loadError
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        color: Theme.error
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        visible: page.ready
        contentHeight: body.implicitHeight + 2 * Theme.spaceL
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: body
            x: Theme.spaceL
            y: Theme.spaceL
            width: Math.min(scroller.width - 2 * Theme.spaceL, 960)
            spacing: Theme.spaceM

            ItemDetailHero {
                Layout.fillWidth: true
                detail: detail
                windowWidth: page.width
            }

            Label {
                objectName: "itemTotalsNote"
                Layout.fillWidth: true
                visible: detail.hasVariations
                text: "Quantity is the total of all variations. Adjust stock on each variation, not the parent."
                wrapMode: Text.Wrap
                color: Theme.onSurfaceVariant
            }

            // A variation links to its parent; anything else lists its variations.
            ItemDelegate {
                objectName: "itemParentLink"
                Layout.fillWidth: true
                visible: detail.isVariation
                // Aligned with the lines around it, and looking like the link it is.
                leftPadding: 0
                rightPadding: 0
                text: "Variation of parent item"
                onClicked: detail.openParent()
                contentItem: RowLayout {
                    Label {
                        Layout.fillWidth: true
                        text: "Variation of parent item"
                        color: Theme.primary
                        elide: Text.ElideRight
                    }
                    Icon { name: "chevron_right"; size: 20; color: Theme.onSurfaceVariant }
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                visible: page.ready && !detail.isVariation
                spacing: Theme.spaceS
                RowLayout {
                    Layout.fillWidth: true
                    Label {
                        Layout.fillWidth: true
                        text: "Variations"
                        font.pixelSize: Theme.textTitle
                        font.bold: true
                    }
                    OutlinedButton {
                        objectName: "itemAddVariation"
                        visible: page.flags.manageItems === true
                        text: "Add variation"
                        iconName: "add"
                        onClicked: detail.addVariation()
                    }
                }
                ProgressBar {
                    Layout.fillWidth: true
                    indeterminate: true
                    visible: detail.variationsPhase === "loading"
                }
                Label {
                    Layout.fillWidth: true
                    visible: detail.variationsPhase === "error"
                    text: detail.variationsError
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.error
                }
                Label {
                    objectName: "itemNoVariations"
                    visible: detail.variationsPhase === "ready" && detail.variations.length === 0
                    text: "No variations yet."
                    color: Theme.onSurfaceVariant
                }
                AppCard {
                    Layout.fillWidth: true
                    visible: detail.variations.length > 0
                    implicitHeight: table.implicitHeight + 2 * Theme.spaceS
                    ColumnLayout {
                        id: table
                        anchors.fill: parent
                        anchors.margins: Theme.spaceS
                        spacing: 0
                        RowLayout {
                            Layout.fillWidth: true
                            Layout.leftMargin: Theme.spaceM
                            Layout.rightMargin: Theme.spaceM
                            Label { Layout.fillWidth: true; text: "Name"; font.bold: true; color: Theme.onSurfaceVariant }
                            Label { Layout.preferredWidth: 96; text: "Purchase"; font.bold: true; color: Theme.onSurfaceVariant; horizontalAlignment: Text.AlignRight }
                            Label { Layout.preferredWidth: 64; text: "Qty"; font.bold: true; color: Theme.onSurfaceVariant; horizontalAlignment: Text.AlignRight }
                        }
                        // Keyed: a live update changes the rows it touches in place.
                        Repeater {
                            model: KeyedListModel { keyRole: "id"; rows: detail.variations }
                            delegate: ItemDelegate {
                                required property var row
                                readonly property var modelData: row
                                objectName: "variationRow_" + modelData.id
                                Layout.fillWidth: true
                                onClicked: detail.openVariation(modelData.id)
                                contentItem: RowLayout {
                                    Label {
                                        Layout.fillWidth: true
                                        text: modelData.label
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                    }
                                    Label {
                                        Layout.preferredWidth: 96
                                        text: modelData.price
                                        horizontalAlignment: Text.AlignRight
                                    }
                                    Label {
                                        Layout.preferredWidth: 64
                                        text: modelData.quantity
                                        font.bold: true
                                        color: modelData.low ? Theme.error : Theme.onSurface
                                        horizontalAlignment: Text.AlignRight
                                    }
                                }
                            }
                        }
                        Rectangle { Layout.fillWidth: true; height: 1; color: Theme.outlineVariant }
                        RowLayout {
                            Layout.fillWidth: true
                            Layout.margins: Theme.spaceM
                            Label { Layout.fillWidth: true; text: "Total"; font.bold: true }
                            Label {
                                objectName: "variationsTotal"
                                text: detail.variationsTotal
                                font.bold: true
                                color: detail.low ? Theme.error : Theme.onSurface
                            }
                        }
                    }
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                visible: (detail.item.description || "") !== ""
                spacing: Theme.spaceXs
                Label { text: "Description"; font.bold: true }
                Label {
                    objectName: "itemDescription"
                    Layout.fillWidth: true
                    text: detail.item.description || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                }
            }

            ItemDelegate {
                objectName: "itemFolder"
                Layout.fillWidth: true
                enabled: detail.folderLink
                leftPadding: 0
                rightPadding: 0
                onClicked: detail.openFolder()
                contentItem: RowLayout {
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Label {
                            Layout.fillWidth: true
                            text: detail.folderText
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: detail.folderLink ? Theme.primary : Theme.onSurface
                        }
                        Label {
                            visible: detail.folderLink
                            text: "Folder"
                            font.pixelSize: Theme.textLabel
                            color: Theme.onSurfaceVariant
                        }
                    }
                    Icon { visible: detail.folderLink; name: "chevron_right"; size: 20; color: Theme.onSurfaceVariant }
                }
            }

            Repeater {
                model: detail.details
                delegate: Label {
                    required property var modelData
                    Layout.fillWidth: true
                    text: modelData
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                }
            }

            ColumnLayout {
                objectName: "itemHistory"
                Layout.fillWidth: true
                visible: page.flags.viewHistory === true
                spacing: Theme.spaceXs
                Label {
                    Layout.topMargin: Theme.spaceM
                    text: "History"
                    font.pixelSize: Theme.textTitle
                    font.bold: true
                }
                BusyIndicator {
                    visible: detail.historyPhase === "loading"
                    running: visible
                }
                Label {
                    Layout.fillWidth: true
                    visible: detail.historyPhase === "error"
                    text: detail.historyError
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.error
                }
                Label {
                    objectName: "itemNoHistory"
                    visible: detail.historyPhase === "ready" && detail.history.length === 0
                    text: "No quantity changes yet."
                    color: Theme.onSurfaceVariant
                }
                Repeater {
                    model: KeyedListModel { keyRole: "id"; rows: detail.history }
                    delegate: RowLayout {
                        required property var row
                        readonly property var modelData: row
                        objectName: "historyRow_" + modelData.id
                        Layout.fillWidth: true
                        spacing: Theme.spaceM
                        Icon {
                            name: modelData.up ? "arrow_upward" : "arrow_downward"
                            color: modelData.up ? page.upColor : page.downColor
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 0
                            Label {
                                objectName: "historyTitle"
                                text: modelData.title
                                font.bold: true
                                font.strikeout: modelData.undone === true
                            }
                            Label {
                                objectName: "historySubtitle"
                                Layout.fillWidth: true
                                text: modelData.subtitle
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: Theme.onSurfaceVariant
                            }
                            Label {
                                objectName: "historyUndone"
                                Layout.fillWidth: true
                                visible: text !== ""
                                text: modelData.undone ? modelData.undoneText : modelData.undoOfText
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.italic: true
                                color: Theme.onSurfaceVariant
                            }
                        }
                        TextButton {
                            objectName: "historyUndo"
                            visible: modelData.canUndo === true
                            enabled: detail.undoingId === ""
                            text: detail.undoingId === modelData.id ? "Undoing…" : "Undo"
                            onClicked: detail.undoEntry(modelData.id)
                        }
                    }
                }
            }
        }
    }
}
