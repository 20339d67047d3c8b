import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Corvane

// A filter chip: corner radius 20, outline-variant border; selected ones fill with the
// secondary container and show a check mark.
AbstractButton {
    id: chip
    checkable: true
    property string secondaryText: ""

    implicitHeight: 32
    implicitWidth: row.implicitWidth + 24
    hoverEnabled: true

    background: Rectangle {
        radius: Theme.chipRadius
        color: chip.checked ? Theme.chipSelected : (chip.hovered ? Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.08) : "transparent")
        border.width: chip.checked ? 0 : 1
        border.color: Theme.chipBorder
    }

    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            Icon {
                visible: chip.checked
                name: "check"
                size: 18
                color: Theme.chipCheckmark
                anchors.verticalCenter: parent.verticalCenter
            }
            Label {
                text: chip.text
                textFormat: Text.PlainText
                color: Theme.chipLabel
                anchors.verticalCenter: parent.verticalCenter
            }
            Label {
                visible: chip.secondaryText !== ""
                text: chip.secondaryText
                textFormat: Text.PlainText
                color: Theme.chipSecondaryLabel
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
