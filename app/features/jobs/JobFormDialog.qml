import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// A job's details, new or edited. args: {title, confirmLabel, name, customerName, address,
// notes, scheduledStart, scheduledEnd} (dates "yyyy-MM-dd" or empty). Answers the typed
// texts and dates as the same map; a blank name does nothing, and an end before the start
// says so and keeps the form open. The caller trims and checks again.
AppDialog {
    id: dialog
    objectName: "jobFormDialog"
    title: args.title || ""
    width: Math.min(parent ? parent.width - 32 : 420, 420)
    height: Math.min(implicitHeight, parent ? parent.height - 32 : implicitHeight)

    property string startDay: args.scheduledStart || ""
    property string endDay: args.scheduledEnd || ""
    // Which date the picker is choosing: "start" or "end".
    property string picking: ""
    readonly property string rangeError: startDay !== "" && endDay !== "" && endDay < startDay
                                         ? "End date cannot be before the start date." : ""

    onOpened: nameField.forceActiveFocus()

    function mediumDate(isoDay) {
        const m = /^(\d{4})-(\d\d)-(\d\d)$/.exec(isoDay)
        if (!m)
            return ""
        const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]))
        return d.toLocaleDateString(Qt.locale("en_US"), "MMM d, yyyy")
    }
    function submit() {
        if (nameField.text.trim() === "" || dialog.rangeError !== "")
            return
        dialog.done({ name: nameField.text, customerName: customerField.text, address: addressField.text,
                      notes: notesField.text, scheduledStart: dialog.startDay, scheduledEnd: dialog.endDay })
    }
    function pick(which) {
        dialog.picking = which
        datePicker.openAt(which === "start" ? dialog.startDay : dialog.endDay)
    }

    DatePicker {
        id: datePicker
        parent: Overlay.overlay
        onPicked: isoDay => {
            if (dialog.picking === "start")
                dialog.startDay = isoDay
            else
                dialog.endDay = isoDay
        }
    }

    contentItem: Flickable {
        implicitHeight: column.implicitHeight
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: parent.width
            spacing: Theme.spaceM

            AppTextField {
                id: nameField
                objectName: "jobFormName"
                Layout.fillWidth: true
                Layout.topMargin: Theme.spaceS
                label: "Job name / number *"
                text: dialog.args.name || ""
                placeholderText: floating ? "e.g. Smith changeout" : label
                inputMethodHints: Qt.ImhNone
                onAccepted: dialog.submit()
            }
            AppTextField {
                id: customerField
                objectName: "jobFormCustomer"
                Layout.fillWidth: true
                label: "Customer"
                text: dialog.args.customerName || ""
                placeholderText: label
                onAccepted: dialog.submit()
            }
            AppTextArea {
                id: addressField
                objectName: "jobFormAddress"
                Layout.fillWidth: true
                label: "Job site address"
                text: dialog.args.address || ""
                maxLines: 2
            }
            GridLayout {
                Layout.fillWidth: true
                columns: dialog.width < 400 ? 2 : 4
                columnSpacing: 0
                rowSpacing: Theme.spaceXs
                OutlinedButton {
                    objectName: "jobFormStart"
                    Layout.fillWidth: true
                    iconName: "event"
                    text: dialog.startDay !== "" ? dialog.mediumDate(dialog.startDay) : "Start date"
                    onClicked: dialog.pick("start")
                }
                IconButton {
                    objectName: "jobFormClearStart"
                    iconName: "close"
                    label: "Clear start"
                    enabled: dialog.startDay !== ""
                    onClicked: dialog.startDay = ""
                }
                OutlinedButton {
                    objectName: "jobFormEnd"
                    Layout.fillWidth: true
                    iconName: "event"
                    text: dialog.endDay !== "" ? dialog.mediumDate(dialog.endDay) : "End date"
                    onClicked: dialog.pick("end")
                }
                IconButton {
                    objectName: "jobFormClearEnd"
                    iconName: "close"
                    label: "Clear end"
                    enabled: dialog.endDay !== ""
                    onClicked: dialog.endDay = ""
                }
            }
            Label {
                objectName: "jobFormError"
                Layout.fillWidth: true
                visible: dialog.rangeError !== ""
                text: dialog.rangeError
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.error
            }
            AppTextArea {
                id: notesField
                objectName: "jobFormNotes"
                Layout.fillWidth: true
                label: "Notes (optional)"
                text: dialog.args.notes || ""
                maxLines: 2
            }
        }
    }

    footer: DialogFooter {
        actionLabel: dialog.args.confirmLabel || "Create"
        actionObjectName: "jobFormConfirm"
        cancelObjectName: "jobFormCancel"
        onCanceled: dialog.done(undefined)
        onAccepted: dialog.submit()
    }
}
