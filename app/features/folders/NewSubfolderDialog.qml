import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// A new subfolder of a root folder: its name and the parent. Answers {name, parentId}, or
// nothing when cancelled; it closes only with a name and a parent. args: {parents: [{id, name}], maxLength}.
AppDialog {
    id: dialog
    objectName: "newSubfolderDialog"
    title: "New subfolder"
    onOpened: field.forceActiveFocus()

    readonly property var parents: args.parents || []
    readonly property bool ready: field.text.trim() !== "" && parentBox.currentIndex >= 0

    function submit() {
        if (!ready)
            return
        dialog.done({ name: field.text.trim(), parentId: parents[parentBox.currentIndex].id })
    }

    ColumnLayout {
        width: parent ? parent.width : implicitWidth
        spacing: Theme.spaceM
        AppTextField {
            id: field
            objectName: "subfolderNameField"
            Layout.fillWidth: true
            label: "Folder name"
            placeholderText: floating ? "e.g. Cables" : label
            maximumLength: dialog.args.maxLength || 120
            onAccepted: dialog.submit()
        }
        Label {
            text: "Parent root folder"
            textFormat: Text.PlainText
            font.pixelSize: Theme.textLabel
            color: Theme.onSurfaceVariant
        }
        AppComboBox {
            id: parentBox
            objectName: "subfolderParent"
            Layout.fillWidth: true
            model: dialog.parents
            textRole: "name"
            currentIndex: dialog.parents.length > 0 ? 0 : -1
            Accessible.name: "Parent root folder"
        }
    }

    footer: DialogFooter {
        actionLabel: "Create"
        actionObjectName: "subfolderConfirm"
        actionEnabled: dialog.ready
        onCanceled: dialog.done(undefined)
        onAccepted: dialog.submit()
    }
}
