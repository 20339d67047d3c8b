import QtQuick
import QtQuick.Controls
import Corvane

// An outlined button: a border and no fill.
Button {
    font.capitalization: Font.MixedCase
    flat: true
    background: Rectangle {
        implicitHeight: 40
        radius: height / 2
        color: "transparent"
        border.width: 1
        border.color: Theme.outline
        opacity: parent.enabled ? 1 : 0.4
    }
}
