import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// The loose items (in no folder), pinned under the list: one chip each (name and stock); a
// tap opens the item. While an item is dragged it takes drops that move it out of its folder.
Rectangle {
    id: strip
    objectName: "pinnedUnfiledStrip"
    required property var home
    visible: home.looseItems.length > 0 || (home.mayMoveItems && home.draggingItemId !== "")
    implicitHeight: visible ? 56 : 0
    color: drop.containsDrag || home.draggingItemId !== ""
           ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.12)
           : Theme.surfaceContainerLow

    Rectangle {
        width: parent.width
        height: 1
        color: Theme.outlineVariant
    }
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.spaceL
        anchors.rightMargin: Theme.spaceL
        spacing: Theme.spaceS
        Icon {
            name: "inbox"
            size: Theme.iconSizeSmall
            color: Theme.onSurfaceVariant
        }
        Label {
            text: "Not in a folder"
            textFormat: Text.PlainText
            font.pixelSize: Theme.textLabel
            color: Theme.onSurfaceVariant
        }
        ListView {
            objectName: "pinnedUnfiledList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            orientation: ListView.Horizontal
            spacing: Theme.spaceS
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: strip.home.looseItems
            delegate: AbstractButton {
                required property var modelData
                objectName: "looseItem_" + modelData.id
                anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                height: 36
                width: chipRow.implicitWidth + 24
                hoverEnabled: true
                Accessible.name: modelData.name
                onClicked: strip.home.push("/items/" + encodeURIComponent(modelData.id))
                background: Rectangle {
                    radius: 18
                    color: parent.hovered ? Theme.surfaceContainerHigh : Theme.surfaceContainer
                    border.width: 1
                    border.color: modelData.low ? Theme.error : Theme.outlineVariant
                }
                contentItem: Item {
                    Row {
                        id: chipRow
                        anchors.centerIn: parent
                        spacing: 6
                        Label {
                            text: modelData.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            width: Math.min(implicitWidth, 200)
                        }
                        Label {
                            text: String(modelData.quantity)
                            textFormat: Text.PlainText
                            color: modelData.low ? Theme.error : Theme.onSurfaceVariant
                        }
                    }
                }
            }
        }
    }
    DropArea {
        id: drop
        anchors.fill: parent
        enabled: strip.home.mayMoveItems
        keys: ["corvane/item"]
        onDropped: (event) => {
            const id = event.source && event.source.dragItemId ? event.source.dragItemId : ""
            if (id !== "") {
                event.accept()
                strip.home.itemDropped(id, "")
            }
        }
    }
}
