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
        maximumLength: 120
        inputMethodHints: Qt.ImhNoPredictiveText
        // Words start with capitals as they are typed.
        onTextEdited: {
            const fixed = text.replace(/(^|\s)([a-z])/g, (m, space, letter) => space + letter.toUpperCase())
            if (fixed !== text) {
                const at = cursorPosition
                text = fixed
                cursorPosition = at
            }
        }
        onAccepted: dialog.done(text)
    }

    footer: DialogFooter {
        actionLabel: "Save"
        actionObjectName: "displayNameSave"
        onCanceled: dialog.done(undefined)
        onAccepted: dialog.done(nameField.text)
    }
}
