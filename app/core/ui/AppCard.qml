import QtQuick
import QtQuick.Controls
import Corvane

// A card: flat, corner radius 12, 1-pixel outline-variant border.
Frame {
    padding: 16
    background: Rectangle {
        radius: Theme.cardRadius
        color: Theme.surfaceContainerLow
        border.width: 1
        border.color: Theme.cardBorder
    }
}
