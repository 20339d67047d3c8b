import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// A folder's name, new or changed. Answers the trimmed text, or nothing when cancelled.
// args: {title, text (initial), hint, confirmLabel, submitOnEnter, maxLength}. Renaming
// takes no Enter, so a name is never saved by a stray key.
AppDialog {
    id: dialog
    objectName: "folderNameDialog"
    title: args.title || ""
    onOpened: field.forceActiveFocus()

    function submit() {
        dialog.done(field.text.trim())
    }

    ColumnLayout {
        width: parent ? parent.width : implicitWidth
        spacing: Theme.spaceM
        AppTextField {
            id: field
            objectName: "folderNameField"
            Layout.fillWidth: true
            label: "Folder name"
            text: dialog.args.text || ""
            placeholderText: floating ? (dialog.args.hint || "") : label
            maximumLength: dialog.args.maxLength || 120
            onAccepted: if (dialog.args.submitOnEnter) dialog.submit()
        }
    }

    footer: DialogFooter {
        actionLabel: dialog.args.confirmLabel || "Create"
        actionObjectName: "folderNameConfirm"
        onCanceled: dialog.done(undefined)
        onAccepted: dialog.submit()
    }
}
