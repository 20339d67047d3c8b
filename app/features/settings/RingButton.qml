import QtQuick
import QtQuick.Controls
import Corvane

// A filled button with an icon that a small progress ring replaces while busy; disabled then.
FilledButton {
    id: button
    property bool busy: false
    font.capitalization: Font.MixedCase
    enabled: !busy
    iconName: ""
    property string ringIcon: ""
    contentItem: Item {
        implicitWidth: ringRow.implicitWidth
        implicitHeight: ringRow.implicitHeight
        Row {
            id: ringRow
            anchors.centerIn: parent
            spacing: Theme.spaceS
            Item {
                width: Theme.iconSizeSmall
                height: Theme.iconSizeSmall
                anchors.verticalCenter: parent.verticalCenter
                Icon {
                    anchors.centerIn: parent
                    visible: !button.busy
                    name: button.ringIcon
                    size: Theme.iconSizeSmall
                    color: button.enabled ? Theme.onPrimary : Theme.outline
                }
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 24
                    height: 24
                    visible: button.busy
                    running: visible
                }
            }
            Label {
                text: button.text
                textFormat: Text.PlainText
                font: button.font
                color: button.enabled ? Theme.onPrimary : Theme.outline
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
