import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// Where to move an item: "Items not in a folder" (answers "") or a folder (answers its id),
// the folders as one indented list. Opened by name with args {title, folders: [{id, name, depth}]}.
BottomSheet {
    id: sheet
    objectName: "moveItemSheet"
    height: Math.min(implicitHeight, parent ? parent.height * 0.85 : implicitHeight)

    contentItem: ColumnLayout {
        spacing: 0
        Label {
            Layout.fillWidth: true
            Layout.margins: Theme.spaceL
            text: sheet.args.title || ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: Theme.textTitleLarge
        }
        ListView {
            id: list
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: contentHeight
            Layout.bottomMargin: Theme.spaceL
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: [{ id: "", name: "Items not in a folder", depth: -1 }].concat(sheet.args.folders || [])
            ScrollBar.vertical: ScrollBar {}
            delegate: ItemDelegate {
                required property var modelData
                objectName: modelData.id === "" ? "moveToUnfiled" : "moveTo_" + modelData.id
                width: list.width
                leftPadding: modelData.depth < 0 ? 16 : 16 + 16 * modelData.depth
                contentItem: IconLabel {
                    leading: true
                    iconName: modelData.depth < 0 ? "inbox" : "folder"
                    text: modelData.name
                    color: Theme.onSurface
                }
                onClicked: sheet.done(modelData.id)
            }
        }
    }
}
