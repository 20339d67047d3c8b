import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// "Create inventory": shared by the first-run home, the sidebar and settings.
AppDialog {
    id: dialog
    objectName: "createInventoryDialog"
    title: "Create inventory"
    width: Math.min(parent ? parent.width - 48 : 408, 360 + leftPadding + rightPadding)
    // While a creation runs the dialog stays until it ends.
    closePolicy: screen.busy ? Popup.NoAutoClose : (Popup.CloseOnEscape | Popup.CloseOnPressOutside)
    onOpened: nameField.forceActiveFocus()

    CreateInventoryDialogState {
        id: screen
        objectName: "createInventoryState"
        onCreated: dialog.done(true)
    }

    ColumnLayout {
        width: parent ? parent.width : 360
        spacing: 12
        AppTextField {
            id: nameField
            objectName: "createInventoryName"
            Layout.fillWidth: true
            Layout.preferredWidth: 360
            label: "Workspace name"
            placeholderText: floating ? "e.g. Main Warehouse" : label
            onTextChanged: screen.name = text
            onAccepted: if (!screen.busy) screen.submit()
        }
        Label {
            objectName: "createInventoryError"
            Layout.fillWidth: true
            visible: screen.errorText !== ""
            text: screen.errorText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.error
        }
    }

    footer: DialogFooter {
        cancelObjectName: "createInventoryCancel"
        actionObjectName: "createInventorySubmit"
        actionLabel: "Create"
        busy: screen.busy
        onCanceled: dialog.done(undefined)
        onAccepted: screen.submit()
    }
}
