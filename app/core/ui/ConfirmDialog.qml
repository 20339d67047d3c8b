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

    footer: DialogFooter {
        cancelLabel: args.cancelLabel || "Cancel"
        actionLabel: args.confirmLabel || "OK"
        destructive: !!args.destructive
        onCanceled: dialog.done(false)
        onAccepted: dialog.done(true)
    }
}
