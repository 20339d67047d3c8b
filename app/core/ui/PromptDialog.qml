import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Corvane

AppDialog {
    id: dialog
    objectName: "promptDialog"
    title: args.title || ""
    onOpened: field.forceActiveFocus()

    ColumnLayout {
        width: parent ? parent.width : implicitWidth
        spacing: 12
        Label {
            Layout.fillWidth: true
            visible: text !== ""
            text: args.message || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
        // The label floats above the text, so it stays readable once the field is filled.
        AppTextField {
            id: field
            objectName: "promptField"
            Layout.fillWidth: true
            label: args.label || ""
            text: args.text || ""
            maximumLength: args.maxLength || 32767
            onAccepted: dialog.done(text)
        }
    }

    footer: DialogFooter {
        cancelLabel: args.cancelLabel || "Cancel"
        actionLabel: args.confirmLabel || "OK"
        onCanceled: dialog.done(undefined)
        onAccepted: dialog.done(field.text)
    }
}
