import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// The display name: answers the typed text on "Save", nothing on Cancel. args: {text}.
AppDialog {
    id: dialog
    objectName: "displayNameDialog"
    title: "Display name"
    onOpened: {
        nameField.forceActiveFocus()
        nameField.selectAll()
    }

    AppTextField {
        id: nameField
        objectName: "displayNameField"
        width: parent ? parent.width : implicitWidth
        label: "Name"
        placeholderText: floating ? "How you appear to teammates" : label
        text: dialog.args.text || ""
        onAccepted: dialog.done(text)
    }

    footer: DialogFooter {
        actionLabel: "Save"
        actionObjectName: "displayNameSave"
        onCanceled: dialog.done(undefined)
        onAccepted: dialog.done(nameField.text)
    }
}
