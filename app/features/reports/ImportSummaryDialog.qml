import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Corvane

// What an import did, with "OK" and, when it booked stock, "Undo import" (answers "undo").
AppDialog {
    id: dialog
    objectName: "importSummaryDialog"
    title: args.title || ""

    // In a layout: a bare wrapped label with a line wider than the dialog loops on the
    // dialog's implicit height.
    ColumnLayout {
        width: parent ? parent.width : implicitWidth
        Label {
            objectName: "importSummaryText"
            Layout.fillWidth: true
            text: args.message || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
    }

    footer: RowLayout {
        Button {
            objectName: "importSummaryUndo"
            Layout.leftMargin: Theme.spaceL
            visible: dialog.args.undoable === true
            flat: true
            font.capitalization: Font.MixedCase
            text: "Undo import"
            onClicked: dialog.done("undo")
        }
        Item { Layout.fillWidth: true }
        Button {
            objectName: "importSummaryOk"
            Layout.rightMargin: Theme.spaceL
            flat: true
            font.capitalization: Font.MixedCase
            text: "OK"
            Material.foreground: Theme.primary
            onClicked: dialog.done(true)
        }
    }
}
