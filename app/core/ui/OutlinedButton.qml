import QtQuick
import QtQuick.Controls
import Corvane

// An outlined button: a border and no fill, with an optional Material icon before the text.
Button {
    id: button
    property string iconName
    font.capitalization: Font.MixedCase
    contentItem: IconLabel {
        iconName: button.iconName
        text: button.text
        font: button.font
        color: button.enabled ? Theme.primary : Theme.outline
    }
    background: Rectangle {
        implicitHeight: 40
        radius: height / 2
        color: "transparent"
        border.width: 1
        border.color: Theme.outline
        opacity: parent.enabled ? 1 : 0.4
    }
}
