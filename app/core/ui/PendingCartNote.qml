import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// Above a transfer list: the additions and scans made offline that wait on this device to be
// put on it, each marked pending. Hidden while none wait.
ColumnLayout {
    id: note
    objectName: "pendingCart"
    readonly property var lines: {
        const out = []
        const entries = queue.hasValue && queue.value ? (queue.value.entries || []) : []
        for (const e of entries) {
            // 2: an addition to the cart, 3: a scan.
            if (e.kind === 2 || e.kind === 3)
                out.push(e)
        }
        return out
    }
    visible: lines.length > 0
    spacing: 2

    Watch {
        id: queue
        provider: "offlineQueueProvider"
    }

    Label {
        Layout.fillWidth: true
        text: note.lines.length === 1 ? "1 addition waits to be sent" : note.lines.length + " additions wait to be sent"
        font.weight: Font.DemiBold
        color: Theme.onSurfaceVariant
    }
    Repeater {
        model: KeyedListModel { keyRole: "requestId"; rows: note.lines }
        delegate: Label {
            required property var row
            objectName: "pendingCartLine"
            Layout.fillWidth: true
            text: row.itemName + " \u00b7 " + row.summary + " \u00b7 "
                  + (row.pending ? "pending" : row.problem)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.italic: true
            color: row.pending ? Theme.onSurfaceVariant : Theme.error
        }
    }
}
