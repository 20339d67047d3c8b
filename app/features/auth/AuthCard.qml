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

    // The card is centred for the height it had when the window last changed size; a message
    // line appearing or going only grows or shrinks its bottom, so nothing moves under the
    // pointer.
    property real settledHeight: 0
    function settle() { settledHeight = card.implicitHeight }
    Component.onCompleted: Qt.callLater(settle)
    onWidthChanged: Qt.callLater(settle)
    onHeightChanged: Qt.callLater(settle)

    AppCard {
        id: card
        width: Math.min(Theme.formWidth, flick.width - 32)
        x: (flick.width - width) / 2
        y: Math.max(24, (flick.height - (flick.settledHeight > 0 ? flick.settledHeight : implicitHeight)) / 2)

        ColumnLayout {
            id: column
            width: card.availableWidth
            spacing: 12
        }
    }
}
