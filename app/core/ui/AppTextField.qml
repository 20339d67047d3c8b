import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Corvane

// The text input: dense, outlined with corner radius 4, its label floating above the text
// once there is text or focus.
TextField {
    id: field
    property string label: ""
    readonly property bool floating: activeFocus || text.length > 0 || preeditText.length > 0

    bottomPadding: 10
    leftPadding: 12
    rightPadding: 12
    topInset: label !== "" ? 6 : 0
    implicitHeight: Math.max(40, contentHeight + topPadding + bottomPadding) + topInset
    topPadding: 10 + topInset
    placeholderText: floating || label === "" ? "" : label
    // Disabled reads as disabled: faded text and outline.
    readonly property color disabledColor: Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.38)
    placeholderTextColor: enabled ? Theme.onSurfaceVariant : disabledColor
    color: enabled ? Theme.onSurface : disabledColor
    selectionColor: Theme.primary
    selectedTextColor: Theme.onPrimary

    background: Rectangle {
        y: field.topInset
        width: field.width
        height: field.height - field.topInset
        radius: Theme.inputRadius
        color: "transparent"
        border.width: field.activeFocus ? 2 : 1
        border.color: !field.enabled ? Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.12)
                                     : field.activeFocus ? Theme.primary : Theme.outline

        Rectangle {
            // Gap in the outline behind the floating label.
            visible: field.floating && field.label !== ""
            x: 8
            y: -height / 2
            width: floatingLabel.implicitWidth + 8
            height: 4
            color: Theme.surface
        }
    }

    Label {
        id: floatingLabel
        visible: field.floating && field.label !== ""
        x: 12
        y: field.topInset - height / 2
        text: field.label
        textFormat: Text.PlainText
        font.pixelSize: Theme.textLabel
        color: !field.enabled ? field.disabledColor : field.activeFocus ? Theme.primary : Theme.onSurfaceVariant
    }
}
