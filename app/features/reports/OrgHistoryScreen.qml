import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Corvane

// Every quantity change of the inventory, newest first; pull down or press Refresh to load
// again, "Load more" for older changes. The rules live in OrgHistoryScreenState.
ScreenPage {
    id: page
    objectName: "orgHistoryScreen"
    title: "Stock history"

    OrgHistoryScreenState {
        id: history
        objectName: "orgHistoryState"
    }
    Component.onCompleted: history.reload()

    actions: [
        IconButton {
            objectName: "historyRefresh"
            iconName: "refresh"
            label: "Refresh"
            enabled: !history.loading
            onClicked: history.reload()
        }
    ]

    DatePicker {
        id: datePicker
        objectName: "historyDatePicker"
        parent: Overlay.overlay
        // Which end is being chosen: "from" or "to".
        property string picking: ""
        onPicked: isoDay => {
            if (picking === "from")
                history.fromDay = isoDay
            else
                history.toDay = isoDay
        }
    }
    function pickDay(which) {
        datePicker.picking = which
        datePicker.minDay = which === "to" && history.fromDay !== "" ? history.fromDay : "2020-01-01"
        datePicker.maxDay = which === "from" && history.toDay !== "" ? history.toDay : "2100-01-01"
        datePicker.openAt(which === "from" ? history.fromDay : history.toDay)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Flow {
            objectName: "historyFilters"
            Layout.fillWidth: true
            Layout.margins: Theme.spaceS
            spacing: Theme.spaceS
            visible: history.hasMembership

            AppTextField {
                id: itemField
                objectName: "historyItemFilter"
                width: 220
                label: "Item or SKU"
                text: history.itemFilter
                // Typing waits for a pause before asking again.
                onTextEdited: itemTimer.restart()
                onAccepted: { itemTimer.stop(); history.itemFilter = text }
                Timer {
                    id: itemTimer
                    interval: 350
                    onTriggered: history.itemFilter = itemField.text
                }
            }
            AppComboBox {
                objectName: "historyPersonFilter"
                width: 190
                label: "Person"
                model: history.people
                textRole: "name"
                valueRole: "userId"
                currentIndex: Math.max(0, indexOfValue(history.personFilter))
                onActivated: history.personFilter = currentValue
            }
            OutlinedButton {
                objectName: "historyFromDay"
                text: history.fromLabel
                onClicked: page.pickDay("from")
            }
            IconButton {
                objectName: "historyFromDayClear"
                visible: history.fromDay !== ""
                iconName: "close"
                label: "Clear start date"
                onClicked: history.fromDay = ""
            }
            OutlinedButton {
                objectName: "historyToDay"
                text: history.toLabel
                onClicked: page.pickDay("to")
            }
            IconButton {
                objectName: "historyToDayClear"
                visible: history.toDay !== ""
                iconName: "close"
                label: "Clear end date"
                onClicked: history.toDay = ""
            }
            AppComboBox {
                objectName: "historyDirectionFilter"
                width: 190
                label: "Direction"
                textRole: "text"
                valueRole: "value"
                model: [
                    { text: "Stock in and out", value: "" },
                    { text: "Stock in", value: "in" },
                    { text: "Stock out", value: "out" }
                ]
                currentIndex: Math.max(0, indexOfValue(history.direction))
                onActivated: history.direction = currentValue
            }
            AppComboBox {
                objectName: "historyNoteFilter"
                width: 210
                label: "Notes"
                textRole: "text"
                valueRole: "value"
                model: [
                    { text: "Any note", value: "" },
                    { text: "Opening balances", value: "opening" },
                    { text: "CSV imports", value: "import" },
                    { text: "Stock counts", value: "count" },
                    { text: "Undo", value: "undo" },
                    { text: "Transfers", value: "transfer" },
                    { text: "Typed notes", value: "typed" }
                ]
                currentIndex: Math.max(0, indexOfValue(history.noteKind))
                onActivated: history.noteKind = currentValue
            }
            TextButton {
                objectName: "historyClearFilters"
                visible: history.filtered
                text: "Clear filters"
                onClicked: {
                    // The field's binding ends once the user types in it.
                    itemTimer.stop()
                    itemField.text = ""
                    history.clearFilters()
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spaceM
            Layout.rightMargin: Theme.spaceS
            visible: history.hasMembership
            Label {
                objectName: "historyTotal"
                Layout.fillWidth: true
                text: history.totalText
                font.pixelSize: Theme.textLabel
                color: Theme.onSurfaceVariant
            }
            OutlinedButton {
                objectName: "historySaveCsv"
                text: history.exporting ? "Saving…" : "Save CSV…"
                enabled: !history.exporting && !history.loading && history.total > 0
                onClicked: history.exportCsv()
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                objectName: "historyLoading"
                anchors.centerIn: parent
                running: visible
                visible: history.loading
            }
            Label {
                objectName: "historyError"
                anchors.centerIn: parent
                width: Math.min(parent.width - 2 * Theme.spaceL, 560)
                visible: !history.loading && history.errorText !== "" && history.count === 0
                text: history.errorText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                color: Theme.error
            }

            ListView {
                id: list
                objectName: "historyList"
                anchors.fill: parent
                visible: !history.loading && !(history.errorText !== "" && history.count === 0)
                clip: true
                // Pulling works on an empty or short list too.
                flickableDirection: Flickable.VerticalFlick
                boundsBehavior: Flickable.DragOverBounds
                property bool pulled: false
                onContentYChanged: if (dragging && contentY < originY - 64) pulled = true
                onDraggingChanged: {
                    if (!dragging && pulled) {
                        pulled = false
                        history.reload()
                    }
                }
                model: KeyedListModel { keyRole: "id"; rows: history.rows }
                ScrollBar.vertical: ScrollBar {}

                header: Item {
                    width: list.width
                    height: history.count === 0 ? emptyText.implicitHeight + 80 + Theme.spaceL : 0
                    Label {
                        id: emptyText
                        objectName: "historyEmpty"
                        visible: history.count === 0
                        y: 80
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "No stock changes yet."
                        color: Theme.onSurfaceVariant
                    }
                }

                delegate: ItemDelegate {
                    id: rowItem
                    required property var row
                    required property int index
                    objectName: "historyRow_" + row.id
                    width: ListView.view.width
                    onClicked: history.openItem(row.itemId)
                    readonly property color tone: row.up ? (Theme.dark ? "#81c784" : "#1b5e20")
                                                         : (Theme.dark ? "#ffb74d" : "#e65100")
                    readonly property color disc: row.up ? (Theme.dark ? "#1f3a22" : "#e8f5e9")
                                                         : (Theme.dark ? "#3d2a12" : "#fff3e0")
                    contentItem: RowLayout {
                        spacing: Theme.spaceM
                        Rectangle {
                            Layout.alignment: Qt.AlignVCenter
                            width: 36
                            height: 36
                            radius: 18
                            color: rowItem.disc
                            Icon {
                                anchors.centerIn: parent
                                name: rowItem.row.up ? "add" : "remove"
                                color: rowItem.tone
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label {
                                Layout.fillWidth: true
                                text: rowItem.row.title
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: Theme.textBody
                                color: Theme.onSurface
                            }
                            Label {
                                objectName: "historySubtitle"
                                Layout.fillWidth: true
                                text: rowItem.row.subtitle
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                maximumLineCount: 3
                                elide: Text.ElideRight
                                font.pixelSize: Theme.textLabel
                                color: Theme.onSurfaceVariant
                            }
                            Label {
                                objectName: "historyUndone"
                                Layout.fillWidth: true
                                visible: text !== ""
                                text: rowItem.row.undone ? rowItem.row.undoneText : (rowItem.row.undoOfText || "")
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.italic: true
                                font.pixelSize: Theme.textLabel
                                color: Theme.onSurfaceVariant
                            }
                        }
                        TextButton {
                            objectName: "historyUndo"
                            Layout.alignment: Qt.AlignVCenter
                            visible: rowItem.row.canUndo === true
                            enabled: history.undoingId === ""
                            text: history.undoingId === rowItem.row.id ? "Undoing…" : "Undo"
                            onClicked: history.undoEntry(rowItem.row.id)
                        }
                        ColumnLayout {
                            Layout.alignment: Qt.AlignVCenter
                            spacing: 2
                            Label {
                                objectName: "historyChange"
                                Layout.alignment: Qt.AlignRight
                                text: rowItem.row.change
                                font.bold: true
                                font.strikeout: rowItem.row.undone === true
                                color: rowItem.tone
                            }
                            Label {
                                Layout.alignment: Qt.AlignRight
                                text: rowItem.row.fromTo
                                font.pixelSize: Theme.textLabel
                                color: Theme.onSurfaceVariant
                            }
                        }
                    }
                    Rectangle {
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        height: 1
                        color: Theme.outlineVariant
                        visible: rowItem.index < list.count - 1 || history.moreAvailable
                    }
                }

                footer: Item {
                    width: list.width
                    height: history.count > 0 && history.moreAvailable ? 64 : 0
                    visible: height > 0
                    TextButton {
                        objectName: "historyLoadMore"
                        anchors.centerIn: parent
                        text: "Load more"
                        visible: !history.loadingMore
                        onClicked: history.loadMore()
                    }
                    BusyIndicator {
                        objectName: "historyLoadingMore"
                        anchors.centerIn: parent
                        width: 32
                        height: 32
                        running: visible
                        visible: history.loadingMore
                    }
                }
            }
        }

        Label {
            objectName: "historyFooter"
            Layout.fillWidth: true
            Layout.margins: Theme.spaceS
            visible: history.hasMembership
            text: history.footerText
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            font.pixelSize: Theme.textLabel
            color: Theme.onSurfaceVariant
        }
    }
}
