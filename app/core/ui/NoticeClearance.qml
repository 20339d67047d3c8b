import QtQuick
import Corvane

// A transform that moves `item` up, out of the way of the notice showing now, when the notice
// would cover it, and back down when the notice goes: transform: NoticeClearance { item: fab }.
Translate {
    id: clearance
    required property Item item

    // How far up the notice pushes the item from its own place (measured without this lift).
    readonly property real needed: {
        if (!NoticeArea.shown || !item || !item.parent || !item.visible)
            return 0
        const at = item.parent.mapToItem(null, item.x, item.y)
        return NoticeArea.liftFor(at.x, at.y, item.width, item.height, Theme.spaceS)
    }
    property real lift: needed
    Behavior on lift { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
    y: -lift
}
