import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Corvane

// Add, remove or correct stock. Opened by name with args {item, mode}; answers
// {applied: true, eventId} when the change was applied, {queued: true} when it waits on this
// device for the server, false otherwise. While a change is being sent the sheet stays open.
BottomSheet {
    id: sheet
    objectName: "adjustQuantitySheet"

    readonly property int mode: args.mode || 0
    readonly property bool correcting: mode === 2

    AdjustQuantitySheetState {
        id: adjust
        objectName: "adjustQuantityState"
        item: sheet.args.item || ({})
        mode: sheet.mode
        onApplied: sheet.done({ applied: true, eventId: adjust.appliedEventId() })
        onQueued: sheet.done({ queued: true })
    }

    closePolicy: adjust.busy ? Popup.NoAutoClose : (Popup.CloseOnEscape | Popup.CloseOnPressOutside)
    interactive: !adjust.busy
    onOpened: {
        amountField.forceActiveFocus()
        amountField.selectAll()
    }
    onAboutToHide: if (answer === undefined) answer = false

    contentItem: Flickable {
        implicitHeight: column.implicitHeight + 44
        contentHeight: column.implicitHeight + 44
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: column
            // A readable column, centred on wide windows.
            width: Math.min(parent.width - 48, 560)
            x: Math.max(24, (parent.width - width) / 2)
            y: 20
            spacing: Theme.spaceS

            Label {
                objectName: "adjustTitle"
                text: ["Add stock", "Remove stock", "Correct stock"][sheet.mode]
                textFormat: Text.PlainText
                font.pixelSize: Theme.textTitleLarge
            }
            Label {
                Layout.fillWidth: true
                text: adjust.itemName
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.onSurfaceVariant
            }
            RowLayout {
                spacing: Theme.spaceL
                Layout.topMargin: Theme.spaceS
                ColumnLayout {
                    spacing: 0
                    Label { text: "Current"; textFormat: Text.PlainText; color: Theme.onSurfaceVariant; font.pixelSize: Theme.textLabel }
                    Label {
                        objectName: "adjustCurrent"
                        text: String(adjust.currentQuantity)
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.textHeadlineSmall
                    }
                }
                Icon { name: "arrow_forward"; color: Theme.onSurfaceVariant }
                ColumnLayout {
                    spacing: 0
                    Label {
                        text: sheet.correcting ? "Set to" : "After"
                        textFormat: Text.PlainText
                        color: Theme.onSurfaceVariant
                        font.pixelSize: Theme.textLabel
                    }
                    Label {
                        objectName: "adjustResulting"
                        text: adjust.resultingText
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.textHeadlineSmall
                        color: adjust.warnResult ? Theme.error : Theme.onSurface
                    }
                }
            }
            Label {
                objectName: "adjustLowWarning"
                visible: adjust.lowWarning !== ""
                text: adjust.lowWarning
                textFormat: Text.PlainText
                color: Theme.error
                font.pixelSize: 13
            }
            Label {
                Layout.topMargin: Theme.spaceS
                text: sheet.correcting ? "New quantity" : "Amount"
                textFormat: Text.PlainText
                font.weight: Font.DemiBold
            }
            Flow {
                Layout.fillWidth: true
                spacing: Theme.spaceS
                Repeater {
                    model: [1, 5, 10, 25, 50]
                    delegate: AppChip {
                        required property int modelData
                        objectName: "adjustQuick" + modelData
                        checkable: false
                        enabled: !adjust.busy
                        text: (sheet.correcting ? "" : "+") + modelData
                        onClicked: adjust.amountText = String(modelData)
                    }
                }
            }
            AppTextField {
                id: amountField
                objectName: "adjustAmount"
                Layout.fillWidth: true
                label: sheet.correcting ? "Correct quantity to" : "Quantity"
                enabled: !adjust.busy
                inputMethodHints: Qt.ImhDigitsOnly
                maximumLength: 20
                // At most nine digits, and the sign and decimals people type by habit, so that
                // "-2.5" is refused with a word instead of quietly becoming 25.
                validator: RegularExpressionValidator { regularExpression: /[-+]?[0-9]{0,9}([.,][0-9]{0,9})?/ }
                text: adjust.amountText
                onTextEdited: adjust.amountText = text
                onAccepted: adjust.confirm()
            }
            Label {
                text: sheet.correcting ? "Note (required)" : "Note (optional)"
                textFormat: Text.PlainText
                font.pixelSize: Theme.textLabel
                color: Theme.onSurfaceVariant
            }
            AppTextArea {
                objectName: "adjustNote"
                Layout.fillWidth: true
                maxLines: 3
                placeholderText: sheet.correcting ? "Why is this being corrected?" : "e.g. used on job / received shipment"
                enabled: !adjust.busy
                text: adjust.noteText
                onTextChanged: if (text !== adjust.noteText) adjust.noteText = text
            }
            ColumnLayout {
                visible: adjust.canAssignJob
                Layout.fillWidth: true
                spacing: 2
                CheckBox {
                    objectName: "adjustAssignJob"
                    text: "Assign to job"
                    enabled: !adjust.busy
                    checked: adjust.assignToJob
                    onToggled: adjust.assignToJob = checked
                }
                Label {
                    Layout.leftMargin: 12
                    text: "Optional — only records materials when you pick a job"
                    textFormat: Text.PlainText
                    color: Theme.onSurfaceVariant
                    font.pixelSize: Theme.textLabel
                }
                ProgressBar {
                    visible: adjust.assignToJob && adjust.jobsLoading
                    indeterminate: true
                    Layout.fillWidth: true
                }
                Label {
                    visible: adjust.assignToJob && adjust.jobsError !== ""
                    text: "Could not load jobs: " + adjust.jobsError
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                    color: Theme.error
                    font.pixelSize: 13
                }
                Label {
                    visible: adjust.assignToJob && !adjust.jobsLoading && adjust.jobsError === "" && adjust.jobs.length === 0
                    text: "No open jobs. Create one under Jobs first."
                    textFormat: Text.PlainText
                    color: Theme.onSurfaceVariant
                    font.pixelSize: 13
                }
                ColumnLayout {
                    visible: adjust.assignToJob && adjust.jobs.length > 0
                    Layout.fillWidth: true
                    spacing: 2
                    Label { Layout.topMargin: Theme.spaceS; text: "Job *"; textFormat: Text.PlainText; font.pixelSize: Theme.textLabel; color: Theme.onSurfaceVariant }
                    AppComboBox {
                        objectName: "adjustJob"
                        Layout.fillWidth: true
                        enabled: !adjust.busy
                        model: adjust.jobs
                        textRole: "name"
                        valueRole: "id"
                        displayText: currentIndex >= 0 && adjust.selectedJobId !== "" ? currentText : "Select open job"
                        currentIndex: adjust.jobs.findIndex(j => j.id === adjust.selectedJobId)
                        onActivated: (index) => adjust.selectedJobId = adjust.jobs[index].id
                    }
                    Label {
                        text: "Required when assign is checked"
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.textLabel
                        color: Theme.onSurfaceVariant
                    }
                }
            }
            Label {
                objectName: "adjustError"
                visible: adjust.errorText !== ""
                Layout.fillWidth: true
                text: adjust.errorText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.error
            }
            RowLayout {
                objectName: "adjustClosedJobChoice"
                visible: adjust.closedJobChoice
                Layout.fillWidth: true
                spacing: Theme.spaceS
                OutlinedButton {
                    objectName: "adjustReopenJob"
                    text: "Reopen job"
                    enabled: !adjust.busy
                    onClicked: adjust.reopenClosedJob()
                }
                TextButton {
                    objectName: "adjustPickAnotherJob"
                    text: "Pick another job"
                    enabled: !adjust.busy
                    onClicked: adjust.pickAnotherJob()
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: Theme.spaceS
                spacing: Theme.spaceS
                BusyButton {
                    objectName: "adjustConfirm"
                    Layout.fillWidth: true
                    label: ["Confirm add", "Confirm remove", "Confirm correction"][sheet.mode]
                    busy: adjust.busy
                    enabled: adjust.confirmEnabled
                    onClicked: adjust.confirm()
                }
                TextButton {
                    objectName: "adjustCancel"
                    visible: !sheet.correcting
                    enabled: !adjust.busy
                    text: "Cancel"
                    onClicked: sheet.done(false)
                }
            }
        }
    }
}
