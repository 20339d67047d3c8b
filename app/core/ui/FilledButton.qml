import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Corvane

// The filled button: primary colours, at least 48 × 48, inner spacing 20 horizontal and 12
// vertical, with an optional Material icon before the text.
Button {
    id: button
    property string iconName
    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: Theme.spaceS
            Icon {
                visible: button.iconName !== ""
                name: button.iconName
                size: Theme.iconSizeSmall
                color: button.enabled ? Theme.onPrimary : Theme.outline
                anchors.verticalCenter: parent.verticalCenter
            }
            Label {
                text: button.text
                font: button.font
                color: button.enabled ? Theme.onPrimary : Theme.outline
                anchors.verticalCenter: parent.verticalCenter
            }
        }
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
