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
                    model: dialog.entries
                    delegate: ColumnLayout {
                        id: row
                        required property var modelData
                        required property int index
                        objectName: "offlineQueueEntry" + index
                        Layout.fillWidth: true
                        spacing: 2

                        RowLayout {
                            Layout.fillWidth: true
                            Label {
                                objectName: "offlineQueueName"
                                Layout.fillWidth: true
                                text: row.modelData.itemName
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.bold: true
                            }
                            Label {
                                objectName: "offlineQueueSummary"
                                text: row.modelData.summary
                                textFormat: Text.PlainText
                            }
                        }
                        Label {
                            objectName: "offlineQueueState"
                            Layout.fillWidth: true
                            text: row.modelData.pending ? "Pending · " + row.modelData.queuedAt : row.modelData.problem
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: row.modelData.pending ? Theme.onSurfaceVariant : Theme.error
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            visible: dialog.editing === row.modelData.requestId
                            AppTextField {
                                id: amountField
                                objectName: "offlineQueueAmount"
                                Layout.fillWidth: true
                                label: row.modelData.kind === 1 ? "Count" : "Amount"
                                text: String(row.modelData.amount)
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
                                    dialog.editError = queue.notifier.edit(row.modelData.requestId, amountField.text)
                                    if (dialog.editError === "")
                                        dialog.editing = ""
                                }
                            }
                        }
                        Label {
                            Layout.fillWidth: true
                            visible: dialog.editing === row.modelData.requestId && dialog.editError !== ""
                            text: dialog.editError
                            color: Theme.error
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            Item { Layout.fillWidth: true }
                            TextButton {
                                objectName: "offlineQueueRetry"
                                visible: !row.modelData.pending
                                text: "Retry"
                                onClicked: queue.notifier.retry(row.modelData.requestId)
                            }
                            TextButton {
                                objectName: "offlineQueueEdit"
                                visible: !row.modelData.pending && dialog.editing !== row.modelData.requestId
                                text: "Edit"
                                onClicked: {
                                    dialog.editError = ""
                                    dialog.editing = row.modelData.requestId
                                }
                            }
                            TextButton {
                                objectName: "offlineQueueDiscard"
                                text: "Discard"
                                onClicked: queue.notifier.discard(row.modelData.requestId)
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
