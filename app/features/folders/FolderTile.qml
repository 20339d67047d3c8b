import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// One folder of the folders screen, indented 16 per level: its picture, name and subtitle;
// a tap opens it on the home screen. Managers get its menu, others a chevron.
Control {
    id: tileCard
    objectName: "folderTile_" + tile.id
    required property var tile   // a tile row of FoldersState
    required property var screen  // the FoldersState

    readonly property bool manager: screen.mayManageFolders
    leftInset: 16 * tile.level
    leftPadding: 16 * tile.level + Theme.spaceM
    rightPadding: Theme.spaceS
    topPadding: Theme.spaceS
    bottomPadding: Theme.spaceS
    hoverEnabled: true
    Accessible.name: tile.name
    Accessible.role: Accessible.Button

    background: Rectangle {
        radius: Theme.cardRadius
        color: tileCard.hovered ? Theme.surfaceContainer : Theme.surfaceContainerLow
        border.width: 1
        border.color: Theme.cardBorder
        TapHandler {
            onTapped: tileCard.screen.openFolder(tileCard.tile.id)
        }
    }

    component Entry: MenuItem {
        property string value
        objectName: "folderMenu_" + value
        height: visible ? implicitHeight : 0
        onTriggered: tileCard.screen.menuChosen(tileCard.tile.id, value)
    }

    contentItem: RowLayout {
        spacing: Theme.spaceM
        FolderImageTile {
            objectName: "folderTileImage"
            Layout.preferredWidth: 48
            Layout.preferredHeight: 48
            radius: 8
            path: tileCard.tile.imagePath || ""
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: "folderTileName"
                Layout.fillWidth: true
                text: tileCard.tile.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.weight: Font.DemiBold
            }
            Label {
                objectName: "folderTileSubtitle"
                Layout.fillWidth: true
                visible: text !== ""
                text: tileCard.tile.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.textLabel
                color: Theme.onSurfaceVariant
            }
        }
        Icon {
            objectName: "folderTileChevron"
            visible: !tileCard.manager
            name: "chevron_right"
        }
        IconButton {
            objectName: "folderTileMenu"
            visible: tileCard.manager
            enabled: !tileCard.screen.acting
            iconName: "more_vert"
            label: "Folder actions"
            onClicked: menu.open()
            AppMenu {
                id: menu
                objectName: "folderTileMenuPopup"
                y: parent.height
                Entry { value: "open"; text: "Open in inventory" }
                Entry { value: "sub"; text: "Add subfolder"; visible: tileCard.tile.canAddSubfolder }
                Entry { value: "rename"; text: "Rename" }
                Entry { value: "move"; text: "Move to…" }
                Entry { value: "image"; text: "Set cover photo" }
                Entry { value: "clear_image"; text: "Remove cover photo"; visible: tileCard.tile.hasCover }
                Entry { value: "delete"; text: "Delete folder…" }
            }
        }
    }
}
