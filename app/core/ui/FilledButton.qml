import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Corvane

// The filled button: primary colours, at least 48 × 48, inner spacing 20 horizontal and 12
// vertical.
Button {
    Material.background: enabled ? Theme.primary : undefined
    Material.foreground: Theme.onPrimary
    leftPadding: Theme.buttonPaddingH
    rightPadding: Theme.buttonPaddingH
    topPadding: Theme.buttonPaddingV
    bottomPadding: Theme.buttonPaddingV
    implicitWidth: Math.max(Theme.buttonMinSize, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(Theme.buttonMinSize, implicitContentHeight + topPadding + bottomPadding)
}
