import QtQuick
import QtQuick.Controls
import Corvane

// Beside an item's quantity: the stock changes made offline that wait on this device for it,
// applied on top of the last loaded quantity ("15 after +3 pending"). Hidden while none wait.
Label {
    id: note
    property string itemId
    property int quantity: 0
    readonly property int pending: queue.hasValue && queue.value && queue.value.pendingStock
                                   ? (queue.value.pendingStock[itemId] || 0) : 0
    objectName: "pendingStock"
    visible: pending !== 0
    text: (quantity + pending) + " after " + (pending > 0 ? "+" + pending : "\u2212" + (-pending)) + " pending"
    textFormat: Text.PlainText
    font.pixelSize: Theme.textLabel
    font.italic: true
    color: Theme.onSurfaceVariant

    Watch {
        id: queue
        provider: "offlineQueueProvider"
    }
}
