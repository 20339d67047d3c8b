import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Corvane

// What an import did, with one "OK".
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
