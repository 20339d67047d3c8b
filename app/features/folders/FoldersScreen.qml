import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// "Manage folders": the folder tree as tiles, indented by level. Folder managers get the
// floating "New subfolder" / "New root folder" buttons and a menu per tile; others open a
// folder on the home screen. Every rule and flow lives in FoldersState.
ScreenPage {
    id: page
    objectName: "foldersScreen"
    title: "Manage folders"
    readonly property alias screenState: folders

    FoldersState {
        id: folders
        objectName: "foldersState"
    }

    actions: [
        IconButton {
            objectName: "foldersInventoryList"
            iconName: "list"
            label: "Inventory list"
            onClicked: folders.go("/home")
        }
    ]

    component Fab: ExtendedFab {
        implicitHeight: 48
    }

    BusyIndicator {
        objectName: "foldersLoading"
        anchors.centerIn: parent
        visible: folders.loading
        running: visible
    }
    Label {
        objectName: "foldersError"
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * Theme.spaceL, 560)
        visible: !folders.loading && folders.loadError !== ""
        text: folders.loadError
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        color: Theme.error
    }
    Label {
        objectName: "foldersEmpty"
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * Theme.spaceL, 560)
        visible: folders.empty
        text: folders.emptyText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        color: Theme.onSurfaceVariant
    }

    ListView {
        id: list
        objectName: "foldersList"
        anchors.fill: parent
        visible: !folders.empty && folders.loadError === "" && !folders.loading
        clip: true
        boundsBehavior: Flickable.DragAndOvershootBounds
        spacing: Theme.spaceS
        topMargin: Theme.spaceM
        // Room under the last tile for the floating buttons.
        bottomMargin: folders.mayManageFolders ? 136 : Theme.spaceL
        ScrollBar.vertical: ScrollBar {}

        // Pull to refresh, with a finger or a mouse drag: past the top by 72 and let go.
        readonly property bool pulledFar: contentY < originY - topMargin - 72
        onDragEnded: if (pulledFar && !folders.refreshing) folders.refresh()

        header: ColumnLayout {
            width: list.width
            spacing: Theme.spaceS
            BusyIndicator {
                objectName: "foldersRefreshing"
                Layout.alignment: Qt.AlignHCenter
                visible: folders.refreshing
                running: visible
                Layout.preferredHeight: visible ? 32 : 0
            }
            Label {
                objectName: "foldersHelp"
                Layout.fillWidth: true
                Layout.leftMargin: Theme.spaceL
                Layout.rightMargin: Theme.spaceL
                Layout.bottomMargin: Theme.spaceS
                text: folders.helpText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.textLabel
                color: Theme.onSurfaceVariant
            }
        }

        model: KeyedListModel {
            keyRole: "id"
            rows: folders.tiles
        }
        delegate: FolderTile {
            required property var row
            x: Theme.spaceL
            width: list.width - 2 * Theme.spaceL
            tile: row
            screen: folders
        }
    }

    Column {
        objectName: "foldersFabs"
        visible: folders.mayManageFolders
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: Theme.spaceL
        spacing: Theme.spaceM
        Fab {
            objectName: "foldersNewSubfolder"
            anchors.right: parent.right
            text: "New subfolder"
            iconName: "create_new_folder"
            enabled: !folders.acting
            onClicked: folders.newSubfolder()
        }
        Fab {
            objectName: "foldersNewRoot"
            anchors.right: parent.right
            text: "New root folder"
            iconName: "add"
            enabled: !folders.acting
            onClicked: folders.newRootFolder()
        }
    }
}
