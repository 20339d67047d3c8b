import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Corvane

// A folder of the home grid: its picture, name and subtree counts. Tap opens it; long press
// or the corner menu renames it, and the menu also moves it (folder managers only); a dragged
// item dropped on it moves into the folder when drops are allowed.
AbstractButton {
    id: card
    objectName: "folderCard_" + folder.id
    required property var folder      // {id, name, imagePath, items, low, subfolders, countLabel}
    property bool canRename: false
    property bool dropsAllowed: false
    property bool dragging: false
    signal openRequested()
    signal renameRequested()
    signal moveRequested()
    signal itemDropped(string itemId)

    hoverEnabled: true
    Accessible.name: folder.name
    onClicked: openRequested()
    onPressAndHold: if (canRename) renameRequested()

    // Raised (a drop shadow) while any item is being dragged, to invite the drop.
    background: Item {
        Rectangle {
            anchors.fill: parent
            anchors.topMargin: card.dragging ? 4 : 0
            anchors.leftMargin: card.dragging ? 2 : 0
            anchors.rightMargin: card.dragging ? -2 : 0
            anchors.bottomMargin: card.dragging ? -4 : 0
            radius: Theme.cardRadius
            color: Theme.shadow
            opacity: card.dragging ? 0.25 : 0
        }
        Rectangle {
            anchors.fill: parent
            radius: Theme.cardRadius
            color: card.hovered ? Theme.surfaceContainer : Theme.surfaceContainerLow
            border.width: 1
            border.color: Theme.cardBorder
        }
    }

    contentItem: ColumnLayout {
        spacing: 0
        FolderImageTile {
            Layout.fillWidth: true
            Layout.fillHeight: true
            path: card.folder.imagePath || ""
            radius: Theme.cardRadius
            // Square the bottom corners under the text.
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: Theme.cardRadius
                color: parent.color
                visible: !parent.hasPicture
            }
            // A soft disc behind the menu button, so it shows on dark and light pictures alike.
            Rectangle {
                visible: card.canRename
                anchors.centerIn: folderActions
                width: 32
                height: 32
                radius: 16
                color: Qt.rgba(1, 1, 1, 0.72)
            }
            IconButton {
                id: folderActions
                objectName: "folderActions"
                visible: card.canRename
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.margins: 2
                iconName: "more_vert"
                iconColor: "#1f1f1f"
                label: "Folder actions"
                onClicked: actionsMenu.open()
                LazyMenu {
                    id: actionsMenu
                    menu: AppMenu {
                        MenuItem {
                            objectName: "folderActionOpen"
                            text: "Open"
                            onTriggered: card.openRequested()
                        }
                        MenuItem {
                            objectName: "folderActionRename"
                            text: "Rename…"
                            onTriggered: card.renameRequested()
                        }
                        MenuItem {
                            objectName: "folderActionMove"
                            text: "Move to…"
                            onTriggered: card.moveRequested()
                        }
                    }
                }
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: Theme.spaceS
            spacing: 2
            Label {
                id: cardName
                objectName: "folderCardName"
                Layout.fillWidth: true
                text: card.folder.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.weight: Font.DemiBold
                // A name cut short is shown whole on hover, as written.
                HoverHandler { id: nameHover }
                ToolTip {
                    visible: nameHover.hovered && cardName.truncated
                    delay: 600
                    contentItem: Label { text: cardName.text; textFormat: Text.PlainText; color: Material.toolTextColor }
                }
            }
            Label {
                objectName: "folderCardCounts"
                Layout.fillWidth: true
                // Blank (keeping its line) while the counts are still loading.
                text: card.folder.countLabel || " "
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: Theme.textLabel
                color: Theme.onSurfaceVariant
            }
            // Keeps its line when empty, so every card's picture is the same size.
            Label {
                objectName: "folderCardLow"
                opacity: card.folder.low > 0 ? 1 : 0
                text: card.folder.low > 0 ? card.folder.low + " low" : " "
                textFormat: Text.PlainText
                font.pixelSize: Theme.textLabel
                color: Theme.error
            }
        }
    }

    // Drops: the dragged tile carries its item id in `dragItemId` (key "corvane/item").
    DropArea {
        id: drop
        objectName: "folderDropArea"
        anchors.fill: parent
        enabled: card.dropsAllowed
        keys: ["corvane/item"]
        onDropped: (event) => {
            const id = event.source && event.source.dragItemId ? event.source.dragItemId : ""
            if (id !== "") {
                event.accept()
                card.itemDropped(id)
            }
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: Theme.cardRadius
        color: "transparent"
        border.width: 3
        border.color: Theme.primary
        opacity: drop.containsDrag ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 120 } }
    }
}
