import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// Deleting an inventory for good: answers the typed text (trimmed) on "Delete forever", nothing
// on Cancel or when dismissed. args: {name}.
AppDialog {
    id: dialog
    objectName: "deleteInventoryDialog"
    title: "Delete inventory permanently?"
    onOpened: confirmField.forceActiveFocus()

    ColumnLayout {
        width: parent ? parent.width : implicitWidth
        spacing: 12
        Label {
            objectName: "deleteInventoryText"
            Layout.fillWidth: true
            text: "This will permanently delete “" + (dialog.args.name || "this inventory")
                  + "” and everything inside it:\n• All folders and items\n• Stock history\n• Transfer carts and receipts for this inventory\n• Team memberships and invites\n\nThis cannot be undone."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
        Label {
            Layout.fillWidth: true
            text: "Type DELETE to confirm:"
            textFormat: Text.PlainText
            font.weight: Font.DemiBold
        }
        AppTextField {
            id: confirmField
            objectName: "deleteInventoryField"
            Layout.fillWidth: true
            placeholderText: "DELETE"
            maximumLength: 64
            onAccepted: dialog.done(text.trim())
        }
    }

    footer: DialogFooter {
        actionLabel: "Delete forever"
        destructive: true
        actionObjectName: "deleteInventoryConfirm"
        onCanceled: dialog.done(undefined)
        onAccepted: dialog.done(confirmField.text.trim())
    }
}
