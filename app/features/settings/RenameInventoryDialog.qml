import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// Renaming the selected inventory: opens with the current name selected, so typing replaces
// it; answers the text as typed on "Rename", nothing on Cancel or when dismissed.
// args: {name, maxLength}.
AppDialog {
    id: dialog
    objectName: "renameInventoryDialog"
    title: "Rename inventory"
    onOpened: {
        nameField.forceActiveFocus()
        nameField.selectAll()
    }

    ColumnLayout {
        width: parent ? parent.width : implicitWidth
        spacing: 12
        AppTextField {
            id: nameField
            objectName: "renameInventoryField"
            Layout.fillWidth: true
            Layout.preferredWidth: 360
            label: "Inventory name"
            text: dialog.args.name || ""
            maximumLength: dialog.args.maxLength || 120
            onAccepted: if (text.trim() !== "") dialog.done(text)
        }
    }

    footer: DialogFooter {
        actionLabel: "Rename"
        actionObjectName: "renameInventoryConfirm"
        actionEnabled: nameField.text.trim() !== ""
        onCanceled: dialog.done(undefined)
        onAccepted: dialog.done(nameField.text)
    }
}
