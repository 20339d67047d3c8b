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
        TextField {
            id: field
            objectName: "promptField"
            Layout.fillWidth: true
            placeholderText: args.label || ""
            text: args.text || ""
            onAccepted: dialog.done(text)
        }
    }

    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        Button {
            objectName: "dialogCancel"
            flat: true
            text: args.cancelLabel || "Cancel"
            onClicked: dialog.done(undefined)
        }
        Button {
            objectName: "dialogConfirm"
            Layout.rightMargin: 16
            flat: true
            text: args.confirmLabel || "OK"
            onClicked: dialog.done(field.text)
        }
    }
}
