import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// One item of the Manage items list: thumbnail, name, "SKU · folder · Qty" and the buttons
// the user may use. On a narrow list the buttons move under the text.
Control {
    id: row
    objectName: "manageRow_" + itemId
    required property string itemId
    required property string name
    required property string subtitle
    required property string imagePath
    required property var screen  // the ManageItemsScreenState

    readonly property bool compact: width < 620
    readonly property bool changingThis: screen.photoItemId === itemId
    padding: Theme.spaceM
    hoverEnabled: true
    Accessible.name: name
    Accessible.role: Accessible.Button

    background: Rectangle {
        radius: Theme.cardRadius
        color: row.hovered ? Theme.surfaceContainer : Theme.surfaceContainerLow
        border.width: 1
        border.color: Theme.cardBorder
        TapHandler {
            onTapped: row.screen.openItem(row.itemId)
        }
    }

    contentItem: GridLayout {
        columns: row.compact ? 2 : 3
        columnSpacing: Theme.spaceM
        rowSpacing: Theme.spaceS
        ItemImageThumb {
            objectName: "manageRowThumb"
            size: 52
            imagePath: row.imagePath
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: "manageRowName"
                Layout.fillWidth: true
                text: row.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.weight: Font.DemiBold
            }
            Label {
                objectName: "manageRowSubtitle"
                Layout.fillWidth: true
                text: row.subtitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: Theme.textLabel
                color: Theme.onSurfaceVariant
            }
        }
        Row {
            Layout.columnSpan: row.compact ? 2 : 1
            Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
            spacing: Theme.spaceS
            OutlinedButton {
                id: photoButton
                objectName: "manageRowPhoto"
                visible: row.screen.mayChangePhotos
                enabled: row.screen.photoItemId === ""
                text: row.changingThis ? "" : (row.imagePath === "" ? "Add photo" : "Change photo")
                iconName: row.changingThis ? "" : "photo_camera"
                onClicked: row.screen.changePhotoTapped(row.itemId)
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 24
                    height: 24
                    visible: row.changingThis
                    running: visible
                }
            }
            OutlinedButton {
                objectName: "manageRowEdit"
                visible: row.screen.mayManageItems
                text: "Edit"
                iconName: "edit"
                onClicked: row.screen.editItem(row.itemId)
            }
            OutlinedButton {
                objectName: "manageRowOpen"
                text: "Open"
                iconName: "open_in_new"
                onClicked: row.screen.openItem(row.itemId)
            }
        }
    }
}
