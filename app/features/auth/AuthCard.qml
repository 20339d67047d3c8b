import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// The sign-in pages' frame: one card at most 420 wide, centred and scrollable, holding one
// column of controls stretched to the card's width.
Flickable {
    id: flick
    default property alias content: column.data

    contentWidth: width
    contentHeight: Math.max(height, card.implicitHeight + 48)
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    AppCard {
        id: card
        width: Math.min(Theme.formWidth, flick.width - 32)
        x: (flick.width - width) / 2
        y: Math.max(24, (flick.contentHeight - implicitHeight) / 2)

        ColumnLayout {
            id: column
            width: card.availableWidth
            spacing: 12
        }
    }
}
