import QtQuick
import QtQuick.Controls
import Corvane

// Press and hold for half a second, then drag an item: a raised tile with its name and stock
// follows the pointer above everything (in the window's overlay), the list cannot take the
// gesture over once it began, and the drop targets read `dragItemId` from the tile. A short
// press is a tap. Only users who may move items can drag. Put it under the card's content so the card's buttons keep their clicks.
MouseArea {
    id: area
    objectName: "itemDragArea"
    required property var home
    required property Item source
    required property string itemId
    property string label
    property int quantity
    property real tileWidth: 280
    property bool dragging: false
    signal tapped()

    acceptedButtons: Qt.LeftButton
    pressAndHoldInterval: 500
    preventStealing: dragging
    onPressAndHold: (mouse) => {
        if (!home.mayMoveItems)
            return
        dragging = true
        tile.parent = Overlay.overlay
        follow(mouse)
        tile.visible = true
        tile.Drag.active = true
        home.draggingItemId = itemId
    }
    onPositionChanged: (mouse) => { if (dragging) follow(mouse) }
    onReleased: if (dragging) finish(true)
    onCanceled: if (dragging) finish(false)
    onClicked: if (!dragging) tapped()

    function follow(mouse) {
        const p = area.mapToItem(Overlay.overlay, mouse.x, mouse.y)
        tile.x = p.x - 20
        tile.y = p.y - 20
    }
    function finish(drop) {
        if (drop)
            tile.Drag.drop()
        tile.Drag.active = false
        tile.visible = false
        tile.parent = area
        dragging = false
        // Released anywhere else: nothing moves, the banner goes.
        if (home.draggingItemId === itemId)
            home.draggingItemId = ""
    }
    // A reload may destroy the card mid-drag: the banner must not outlive it.
    Component.onDestruction: {
        tile.visible = false
        if (dragging && home.draggingItemId === itemId)
            home.draggingItemId = ""
    }

    Rectangle {
        id: tile
        objectName: "itemDragTile"
        visible: false
        width: Math.min(area.tileWidth, tileRow.implicitWidth + 24)
        height: 44
        radius: 12
        color: Theme.surfaceContainerHighest
        border.width: 1
        border.color: Theme.primary
        readonly property string dragItemId: area.itemId
        Drag.keys: ["corvane/item"]
        Drag.dragType: Drag.Internal
        Drag.source: tile
        Drag.hotSpot.x: 20
        Drag.hotSpot.y: 20
        Row {
            id: tileRow
            anchors.centerIn: parent
            spacing: Theme.spaceS
            Label {
                text: area.label
                textFormat: Text.PlainText
                elide: Text.ElideRight
                width: Math.min(implicitWidth, area.tileWidth - 80)
            }
            Label {
                text: String(area.quantity)
                textFormat: Text.PlainText
                font.weight: Font.Bold
            }
        }
    }
}
