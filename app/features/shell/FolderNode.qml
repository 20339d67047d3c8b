import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// One folder of a section's tree (`row` from SidebarState.treeRows): an arrow that opens or
// closes it when it has subfolders or items, else a plain folder icon; its name and counts.
ItemDelegate {
    id: node
    property var row: null
    signal toggle()

    readonly property bool canOpen: row ? row.canOpen : false
    readonly property bool isOpen: row ? row.open : false

    objectName: row ? "sidebarFolder_" + row.id : ""
    leftPadding: row ? row.indent : 28
    rightPadding: 12
    topPadding: 2
    bottomPadding: 2
    font.pixelSize: Theme.textBody
    // Denser than a touch list: a desktop tree.
    implicitHeight: Math.max(implicitContentHeight + topPadding + bottomPadding, 36)
    background: SidebarRowBackground { control: node }

    contentItem: RowLayout {
        spacing: 6
        IconButton {
            objectName: node.row ? "sidebarFolderToggle_" + node.row.id : ""
            visible: node.canOpen
            iconName: node.isOpen ? "expand_more" : "chevron_right"
            iconSize: 20
            implicitWidth: 28
            implicitHeight: 28
            topInset: 0
            bottomInset: 0
            label: node.isOpen ? "Collapse" : "Expand"
            onClicked: node.toggle()
        }
        Icon {
            objectName: node.row ? "sidebarFolderIcon_" + node.row.id : ""
            visible: !node.canOpen
            name: "folder"
            size: 18
            Layout.preferredWidth: 28
            Layout.preferredHeight: 28
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Label {
                Layout.fillWidth: true
                text: node.row ? node.row.name : ""
                textFormat: Text.PlainText
                font.pixelSize: node.font.pixelSize
                color: node.highlighted ? Theme.primary : Theme.onSurface
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Label {
                objectName: node.row ? "sidebarFolderSubtitle_" + node.row.id : ""
                Layout.fillWidth: true
                visible: text !== ""
                text: node.row ? node.row.subtitle : ""
                textFormat: Text.PlainText
                font.pixelSize: Theme.textLabel
                color: Theme.onSurfaceVariant
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
    }
}
