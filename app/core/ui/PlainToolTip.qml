import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A tooltip for text the user typed (names, SKUs): shown as written, never as rich text.
//   PlainToolTip { visible: card.hovered && name.truncated; text: name.text }
ToolTip {
    id: tip
    delay: 600
    contentItem: Text {
        text: tip.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: tip.font
        color: tip.Material.foreground
    }
}
