import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Corvane

// The import's confirmation with what the file would do, checked on the server without
// writing anything: items created (by name) and updated (field by field), stock changes, new
// folders and the rows it refuses. Answers true for "Import".
AppDialog {
    id: dialog
    objectName: "importPreviewDialog"
    title: args.title || ""
    width: Math.min(parent ? parent.width - 48 : 560, 560)
    height: Math.min(implicitHeight, parent ? parent.height - 48 : implicitHeight)

    readonly property var restocks: args.restocks || []
    readonly property var refused: args.refused || []
    readonly property var newFolders: args.newFolders || []
    readonly property var notes: args.notes || []
    readonly property var changes: args.changes || []
    readonly property var creates: args.creates || []

    component Section: Label {
        Layout.fillWidth: true
        Layout.topMargin: Theme.spaceS
        font.bold: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.onSurface
    }
    component Lines: ListView {
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(contentHeight, 120)
        clip: true
        interactive: contentHeight > height
        ScrollBar.vertical: ScrollBar {}
        delegate: Label {
            required property var modelData
            width: ListView.view.width
            text: modelData
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.textLabel
            color: Theme.onSurfaceVariant
        }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight
        implicitHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: parent.width
            spacing: Theme.spaceXs

            Label {
                objectName: "importPreviewMessage"
                Layout.fillWidth: true
                text: args.message || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }
            Section {
                objectName: "importPreviewCounts"
                text: "This file will create " + (args.created || 0) + " item(s)"
                      + ((args.openings || 0) > 0 ? " (" + args.openings + " with opening stock)" : "")
                      + ", update " + (args.updated || 0)
                      + ((args.unchanged || 0) > 0 ? ", leave " + args.unchanged + " unchanged" : "")
                      + " and create " + (args.foldersCreated || 0) + " folder(s)."
            }
            Section {
                visible: dialog.refused.length > 0
                text: "Rows refused: " + dialog.refused.length
                color: Theme.error
            }
            Lines {
                objectName: "importPreviewRefused"
                visible: dialog.refused.length > 0
                model: dialog.refused.map(r => "Record " + r.record + " · " + r.name + ": " + r.reason)
            }
            Section {
                visible: dialog.creates.length > 0
                text: "New items: " + dialog.creates.length
            }
            Lines {
                objectName: "importPreviewCreates"
                visible: dialog.creates.length > 0
                model: dialog.creates
            }
            Section {
                visible: dialog.changes.length > 0
                text: "Changed items: " + dialog.changes.length
            }
            Lines {
                objectName: "importPreviewChanges"
                visible: dialog.changes.length > 0
                model: dialog.changes
            }
            Section {
                visible: dialog.restocks.length > 0
                text: "Stock changes: " + dialog.restocks.length
            }
            Lines {
                objectName: "importPreviewRestocks"
                visible: dialog.restocks.length > 0
                model: dialog.restocks.map(r => "Record " + r.record + " · " + r.name + ": " + r.before + " → " + r.after)
            }
            Section {
                visible: dialog.newFolders.length > 0
                text: "New folders: " + dialog.newFolders.length
            }
            Lines {
                objectName: "importPreviewFolders"
                visible: dialog.newFolders.length > 0
                model: dialog.newFolders
            }
            Lines {
                objectName: "importPreviewNotes"
                visible: dialog.notes.length > 0
                model: dialog.notes
            }
            Label {
                Layout.fillWidth: true
                visible: !args.canImport
                text: "Nothing in this file would change the inventory."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.onSurfaceVariant
            }
        }
    }

    footer: DialogFooter {
        actionLabel: "Import"
        actionEnabled: !!args.canImport
        actionObjectName: "importPreviewImport"
        onCanceled: dialog.done(false)
        onAccepted: dialog.done(true)
    }
}
