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

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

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
