import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Corvane

// Transfer receipts of every inventory the user may view, newest first; each prints as a
// PDF. The rules live in ReceiptsScreenState.
ScreenPage {
    id: page
    objectName: "receiptsScreen"
    title: "Transfer receipts"

    ReceiptsScreenState {
        id: receipts
        objectName: "receiptsState"
    }

    actions: [
        IconButton {
            objectName: "receiptsAccess"
            visible: receipts.adminAnywhere && receipts.canEditAccess
            iconName: "admin_panel_settings"
            label: "Who can view receipts for this inventory"
            onClicked: receipts.editAccess()
        },
        IconButton {
            objectName: "receiptsRefresh"
            visible: receipts.adminAnywhere
            iconName: "refresh"
            label: "Refresh"
            onClicked: receipts.refresh()
        }
    ]

    Label {
        objectName: "receiptsAdminsOnly"
        visible: !receipts.adminAnywhere
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * Theme.spaceL, 560)
        text: "Only admins can view transfer receipts."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
    }

    BusyIndicator {
        objectName: "receiptsLoading"
        anchors.centerIn: parent
        visible: receipts.adminAnywhere && receipts.status === "loading"
        running: visible
    }
    Label {
        objectName: "receiptsMessage"
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * Theme.spaceL, 560)
        visible: receipts.adminAnywhere && (receipts.status === "error"
                                            || (receipts.status === "loaded" && receipts.rows.length === 0))
        text: receipts.status === "error"
              ? receipts.loadError
              : "No transfer receipts yet (for any inventory you can access). Commit a cart transfer first."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        color: receipts.status === "error" ? Theme.error : Theme.onSurfaceVariant
    }

    ListView {
        id: list
        objectName: "receiptsList"
        anchors.fill: parent
        anchors.margins: Theme.spaceM
        visible: receipts.adminAnywhere && receipts.status === "loaded" && receipts.rows.length > 0
        clip: true
        spacing: 8
        model: KeyedListModel { keyRole: "id"; rows: receipts.rows }
        ScrollBar.vertical: ScrollBar {}
        footer: Item {
            width: list.width
            height: receipts.hasMore ? 64 : 0
            OutlinedButton {
                objectName: "receiptsLoadMore"
                anchors.centerIn: parent
                visible: receipts.hasMore && !receipts.loadingMore
                text: "Load more"
                onClicked: receipts.loadMore()
            }
            BusyIndicator {
                anchors.centerIn: parent
                visible: receipts.loadingMore
                running: visible
            }
        }
        delegate: AppCard {
            id: receiptCard
            required property var row
            objectName: "receipt_" + row.id
            width: Math.min(ListView.view.width, 820)
            anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
            RowLayout {
                width: parent.width
                spacing: Theme.spaceM
                Icon {
                    Layout.alignment: Qt.AlignTop
                    name: "receipt_long"
                    color: Theme.primary
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        objectName: "receiptTitle"
                        Layout.fillWidth: true
                        text: receiptCard.row.title
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.textBodyLarge
                        font.weight: Font.DemiBold
                        wrapMode: Text.Wrap
                    }
                    Label {
                        objectName: "receiptSubtitle"
                        Layout.fillWidth: true
                        text: receiptCard.row.subtitle
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        elide: Text.ElideRight
                        font.pixelSize: Theme.textLabel
                        color: Theme.onSurfaceVariant
                    }
                    Label {
                        objectName: "receiptUndone"
                        Layout.fillWidth: true
                        visible: receiptCard.row.undone === true
                        text: receiptCard.row.undoneText || ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.italic: true
                        font.pixelSize: Theme.textLabel
                        color: Theme.onSurfaceVariant
                    }
                }
                TextButton {
                    objectName: "receiptUndo"
                    Layout.alignment: Qt.AlignVCenter
                    visible: receiptCard.row.canUndo === true
                    enabled: receipts.undoingId === ""
                    text: receipts.undoingId === receiptCard.row.id ? "Undoing…" : "Undo transfer"
                    onClicked: receipts.undoTransfer(receiptCard.row.id)
                }
                IconButton {
                    objectName: "receiptPrint"
                    Layout.alignment: Qt.AlignVCenter
                    iconName: "print"
                    label: "Print / PDF"
                    enabled: !receipts.printing
                    onClicked: receipts.print(receiptCard.row.id)
                }
                IconButton {
                    objectName: "receiptSavePdf"
                    Layout.alignment: Qt.AlignVCenter
                    iconName: "save_alt"
                    label: "Save as PDF…"
                    enabled: !receipts.printing
                    onClicked: receipts.savePdf(receiptCard.row.id)
                }
            }
        }
    }
}
