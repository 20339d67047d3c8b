import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// One job in the list: a work icon (crossed out when not open), the name, its inventory, and
// the status, customer and last update or closing time. Pressing it opens the job.
ItemDelegate {
    id: card
    required property var row
    signal open()
    objectName: "jobCard_" + row.id
    hoverEnabled: true
    onClicked: card.open()
    background: Rectangle {
        radius: 12
        color: card.hovered ? Theme.surfaceContainerHigh : Theme.surfaceContainerLow
        border.width: 1
        border.color: Theme.outlineVariant
    }
    contentItem: RowLayout {
        spacing: Theme.spaceM
        Icon {
            Layout.alignment: Qt.AlignVCenter
            name: card.row.isOpen ? "work" : "work_off"
            color: card.row.isOpen ? Theme.primary : Theme.onSurfaceVariant
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: "jobCardName"
                Layout.fillWidth: true
                text: card.row.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.textBody
                font.weight: Font.DemiBold
                color: Theme.onSurface
            }
            Label {
                objectName: "jobCardInventory"
                Layout.fillWidth: true
                visible: !!card.row.inventoryName
                text: card.row.inventoryName || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.textLabel
                color: Theme.primary
            }
            Label {
                objectName: "jobCardSubtitle"
                Layout.fillWidth: true
                text: card.row.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.textLabel
                color: Theme.onSurfaceVariant
            }
        }
        Rectangle {
            visible: card.row.isOpen
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: openLabel.implicitWidth + 16
            implicitHeight: 24
            radius: 8
            color: Theme.secondaryContainer
            Label {
                id: openLabel
                anchors.centerIn: parent
                text: "Open"
                textFormat: Text.PlainText
                font.pixelSize: Theme.textLabel
                color: Theme.onSecondaryContainer
            }
        }
    }
}
