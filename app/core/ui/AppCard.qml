import QtQuick
import QtQuick.Controls
import Corvane

// A card: flat, corner radius 12, 1-pixel outline-variant border (a card that needs the
// user's attention sets its own outline).
Frame {
    property color outlineColor: Theme.cardBorder
    property int outlineWidth: 1
    padding: 16
    background: Rectangle {
        radius: Theme.cardRadius
        color: Theme.surfaceContainerLow
        border.width: outlineWidth
        border.color: outlineColor
    }
}
