import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Corvane

AppDialog {
    id: dialog
    objectName: "confirmDialog"
    title: args.title || ""

    // In a layout: a bare wrapped label with a line wider than the dialog loops on the
    // dialog's implicit height.
    ColumnLayout {
        width: parent ? parent.width : implicitWidth
        Label {
            objectName: "confirmDialogMessage"
            Layout.fillWidth: true
            text: args.message || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
    }

    footer: DialogFooter {
        cancelLabel: args.cancelLabel || "Cancel"
        actionLabel: args.confirmLabel || "OK"
        destructive: !!args.destructive
        onCanceled: dialog.done(false)
        onAccepted: dialog.done(true)
    }
}
