import QtQuick
import QtQuick.Controls
import Corvane

// An extended floating action button: an icon and a label on the primary container. While a
// notice covers it, it moves up above the notice and comes back down when the notice goes.
AbstractButton {
    id: fab
    property string iconName
    transform: NoticeClearance { item: fab }
    implicitHeight: 56
    implicitWidth: fabRow.implicitWidth + 32
    hoverEnabled: true
    Accessible.name: text
    background: Rectangle {
        radius: 16
        color: fab.down || fab.hovered ? Qt.darker(Theme.primaryContainer, 1.06) : Theme.primaryContainer
        opacity: fab.enabled ? 1 : 0.6
        border.width: 1
        border.color: Theme.outlineVariant
    }
    contentItem: Item {
        Row {
            id: fabRow
            anchors.centerIn: parent
            spacing: Theme.spaceS
            Icon {
                name: fab.iconName
                color: Theme.onPrimaryContainer
                anchors.verticalCenter: parent.verticalCenter
            }
            Label {
                text: fab.text
                textFormat: Text.PlainText
                color: Theme.onPrimaryContainer
                font.weight: Font.DemiBold
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
