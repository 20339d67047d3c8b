import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Corvane

// The changes made offline that wait on this device, oldest first. Those the server refused
// say why and can be sent again, changed or dropped.
AppDialog {
    id: dialog
    objectName: "offlineQueueDialog"
    title: "Waiting to be sent"

    Watch {
        id: queue
        provider: "offlineQueueProvider"
    }
    readonly property var entries: queue.hasValue && queue.value ? (queue.value.entries || []) : []
    property string editing: ""
    property string editError: ""

    ColumnLayout {
        width: parent ? parent.width : implicitWidth
        spacing: Theme.spaceS

        Label {
            objectName: "offlineQueueProblem"
            Layout.fillWidth: true
            visible: text !== ""
            text: queue.hasValue && queue.value ? (queue.value.problem || "") : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.error
        }
        Label {
            objectName: "offlineQueueEmpty"
            Layout.fillWidth: true
            visible: dialog.entries.length === 0
            text: "Nothing is waiting to be sent."
            color: Theme.onSurfaceVariant
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(list.implicitHeight, 360)
            visible: dialog.entries.length > 0
            clip: true
            contentWidth: availableWidth

            ColumnLayout {
                id: list
                width: parent ? parent.width : implicitWidth
                spacing: Theme.spaceS
                Repeater {
                    model: KeyedListModel { keyRole: "requestId"; rows: dialog.entries }
                    delegate: ColumnLayout {
                        id: entryRow
                        required property var row
                        required property int index
                        objectName: "offlineQueueEntry" + entryRow.index
                        Layout.fillWidth: true
                        spacing: 2

                        RowLayout {
                            Layout.fillWidth: true
                            Label {
                                objectName: "offlineQueueName"
                                Layout.fillWidth: true
                                text: entryRow.row.itemName
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.bold: true
                            }
                            Label {
                                objectName: "offlineQueueSummary"
                                text: entryRow.row.summary
                                textFormat: Text.PlainText
                            }
                        }
                        Label {
                            objectName: "offlineQueueState"
                            Layout.fillWidth: true
                            text: entryRow.row.pending ? "Pending · " + entryRow.row.queuedAt : entryRow.row.problem
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: entryRow.row.pending ? Theme.onSurfaceVariant : Theme.error
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            visible: dialog.editing === entryRow.row.requestId
                            AppTextField {
                                id: amountField
                                objectName: "offlineQueueAmount"
                                Layout.fillWidth: true
                                label: entryRow.row.kind === 1 ? "Count" : "Amount"
                                text: String(entryRow.row.amount)
                                maximumLength: 9
                                inputMethodHints: Qt.ImhDigitsOnly
                                validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
                                onAccepted: saveButton.clicked()
                            }
                            TextButton {
                                id: saveButton
                                objectName: "offlineQueueSave"
                                text: "Save"
                                onClicked: {
                                    dialog.editError = queue.notifier.edit(entryRow.row.requestId, amountField.text)
                                    if (dialog.editError === "")
                                        dialog.editing = ""
                                }
                            }
                        }
                        Label {
                            Layout.fillWidth: true
                            visible: dialog.editing === entryRow.row.requestId && dialog.editError !== ""
                            text: dialog.editError
                            color: Theme.error
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            Item { Layout.fillWidth: true }
                            TextButton {
                                objectName: "offlineQueueRetry"
                                visible: !entryRow.row.pending
                                text: "Retry"
                                onClicked: queue.notifier.retry(entryRow.row.requestId)
                            }
                            TextButton {
                                objectName: "offlineQueueEdit"
                                visible: !entryRow.row.pending && dialog.editing !== entryRow.row.requestId
                                text: "Edit"
                                onClicked: {
                                    dialog.editError = ""
                                    dialog.editing = entryRow.row.requestId
                                }
                            }
                            TextButton {
                                objectName: "offlineQueueDiscard"
                                text: "Discard"
                                onClicked: queue.notifier.discard(entryRow.row.requestId)
                            }
                        }
                    }
                }
            }
        }
    }

    footer: DialogFooter {
        actionLabel: "Close"
        cancelLabel: "Send now"
        cancelObjectName: "offlineQueueSendNow"
        actionObjectName: "offlineQueueClose"
        onCanceled: if (queue.notifier) queue.notifier.requestReplay()
        onAccepted: dialog.done(true)
    }
}
