import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Corvane

AppDialog {
    id: dialog
    objectName: "confirmDialog"
    title: args.title || ""

    Label {
        width: parent ? parent.width : implicitWidth
        text: args.message || ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }

    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        Button {
            objectName: "dialogCancel"
            flat: true
            text: args.cancelLabel || "Cancel"
            onClicked: dialog.done(false)
        }
        Button {
            objectName: "dialogConfirm"
            Layout.rightMargin: 16
            flat: true
            text: args.confirmLabel || "OK"
            Material.foreground: args.destructive ? Theme.error : Theme.primary
            onClicked: dialog.done(true)
        }
    }
}
