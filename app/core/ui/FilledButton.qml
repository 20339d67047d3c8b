import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Corvane

// The filled button: primary colours, at least 48 × 48, inner spacing 20 horizontal and 12
// vertical, with an optional Material icon before the text.
Button {
    id: button
    property string iconName
    contentItem: IconLabel {
        iconName: button.iconName
        text: button.text
        font: button.font
        color: button.enabled ? Theme.onPrimary : Theme.outline
    }
    Material.background: enabled ? Theme.primary : undefined
    Material.foreground: Theme.onPrimary
    leftPadding: Theme.buttonPaddingH
    rightPadding: Theme.buttonPaddingH
    topPadding: Theme.buttonPaddingV
    bottomPadding: Theme.buttonPaddingV
    implicitWidth: Math.max(Theme.buttonMinSize, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(Theme.buttonMinSize, implicitContentHeight + topPadding + bottomPadding)
}
