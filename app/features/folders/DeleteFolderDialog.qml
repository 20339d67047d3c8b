import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// Deleting a folder with everything in it, confirmed by typing DELETE. Answers the trimmed
// text typed (the caller judges it), or nothing when cancelled. args: {name, contents (what
// goes with it, counted; empty when not known)}.
AppDialog {
    id: dialog
    objectName: "deleteFolderDialog"
    title: "Delete folder and contents?"
    onOpened: field.forceActiveFocus()

    ColumnLayout {
        width: parent ? parent.width : implicitWidth
        spacing: Theme.spaceM
        Label {
            objectName: "deleteFolderText"
            Layout.fillWidth: true
            text: "Delete “" + (dialog.args.name || "") + "” and:\n• All subfolders inside it\n• All items in this folder tree (removed from the catalog; quantity history is kept)\n\nThis cannot be undone from the app."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 12
            elide: Text.ElideRight
        }
        Label {
            objectName: "deleteFolderCounts"
            Layout.fillWidth: true
            visible: text !== ""
            text: dialog.args.contents || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.weight: Font.DemiBold
        }
        Label {
            Layout.fillWidth: true
            text: "Type DELETE to confirm:"
            textFormat: Text.PlainText
            font.weight: Font.DemiBold
        }
        AppTextField {
            id: field
            objectName: "deleteFolderField"
            Layout.fillWidth: true
            placeholderText: "DELETE"
            // Faint, so the empty field does not look as if the word were typed already.
            placeholderTextColor: Qt.rgba(Theme.onSurfaceVariant.r, Theme.onSurfaceVariant.g, Theme.onSurfaceVariant.b, 0.45)
            maximumLength: 64
        }
    }

    footer: DialogFooter {
        actionLabel: "Delete folder"
        actionObjectName: "deleteFolderConfirm"
        destructive: true
        onCanceled: dialog.done(undefined)
        onAccepted: dialog.done(field.text.trim())
    }
}
