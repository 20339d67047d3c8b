import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Corvane

// A text button showing its label as written: plain text, with an "&" shown as it is (the
// style's label would take it for a keyboard mnemonic and underline the next letter).
Button {
    id: button
    flat: true
    font.capitalization: Font.MixedCase
    contentItem: Label {
        text: button.text
        textFormat: Text.PlainText
        font: button.font
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        // In the primary colour, so it reads as something to press, like a link.
        color: !button.enabled ? button.Material.hintTextColor : Theme.primary
    }
}
