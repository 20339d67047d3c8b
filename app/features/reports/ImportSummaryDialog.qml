import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Corvane

// What an import did, every issue included: the text scrolls, can be selected, and "Copy"
// puts all of it on the clipboard. One "OK" closes it.
AppDialog {
    id: dialog
    objectName: "importSummaryDialog"
    title: args.title || ""

    // In a layout: a lone flickable as the dialog's content sizes the dialog from itself and
    // loops.
    ColumnLayout {
        width: parent ? parent.width : 400
        Flickable {
            id: scroll
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(summaryText.implicitHeight, 360)
            contentHeight: summaryText.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            TextEdit {
                id: summaryText
                objectName: "importSummaryText"
                width: scroll.width
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                color: Theme.onSurface
                selectionColor: Theme.primary
                selectedTextColor: Theme.onPrimary
                text: args.message || ""
            }
        }
        Label {
            id: copiedLabel
            objectName: "importSummaryCopied"
            visible: false
            text: "Copied"
            textFormat: Text.PlainText
            color: Theme.onSurfaceVariant
            font.pixelSize: Theme.textLabel
        }
    }

    footer: RowLayout {
        spacing: Theme.spaceS
        // When the import booked stock: answers "undo".
        TextButton {
            objectName: "importSummaryUndo"
            Layout.leftMargin: Theme.spaceL
            visible: dialog.args.undoable === true
            text: "Undo import"
            onClicked: dialog.done("undo")
        }
        Item { Layout.fillWidth: true }
        TextButton {
            objectName: "importSummaryCopy"
            text: "Copy"
            onClicked: {
                summaryText.selectAll()
                summaryText.copy()
                summaryText.deselect()
                copiedLabel.visible = true
            }
        }
        Button {
            id: okButton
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
