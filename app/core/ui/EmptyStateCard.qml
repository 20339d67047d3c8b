import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// An empty list's explanation: an icon, a title, a text, and up to two actions (a filled
// primary one and a tonal secondary one). An action shows only when it has a label; its
// press comes back as `primaryTriggered` or `secondaryTriggered`.
AppCard {
    id: card
    property string iconName: "inbox"
    property string title
    property string text
    property string primaryLabel
    property string primaryIcon: ""
    property string secondaryLabel
    property string secondaryIcon: "add"
    signal primaryTriggered()
    signal secondaryTriggered()

    ColumnLayout {
        width: parent.width
        spacing: Theme.spaceS
        Icon {
            name: card.iconName
            size: Theme.iconSizeHero
            color: Theme.primary
        }
        Label {
            objectName: "emptyStateTitle"
            Layout.fillWidth: true
            text: card.title
            textFormat: Text.PlainText
            font.pixelSize: Theme.textTitle
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
        }
        Label {
            objectName: "emptyStateText"
            Layout.fillWidth: true
            text: card.text
            textFormat: Text.PlainText
            color: Theme.onSurfaceVariant
            wrapMode: Text.Wrap
        }
        Flow {
            Layout.fillWidth: true
            Layout.topMargin: Theme.spaceXs
            spacing: Theme.spaceS
            visible: card.primaryLabel !== "" || card.secondaryLabel !== ""
            FilledButton {
                objectName: "emptyStatePrimary"
                visible: card.primaryLabel !== ""
                text: card.primaryLabel
                iconName: card.primaryIcon
                onClicked: card.primaryTriggered()
            }
            OutlinedButton {
                objectName: "emptyStateSecondary"
                visible: card.secondaryLabel !== ""
                text: card.secondaryLabel
                iconName: card.secondaryIcon
                onClicked: card.secondaryTriggered()
            }
        }
    }
}
