import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// One material line: its photo, or a storefront badge for a field purchase and a box for an
// inventory line; the item name over source, SKU, quantity, unit price, note and time; the
// line total; and, for a field purchase that may be taken off, a remove button.
AppCard {
    id: card
    required property var row
    // A call of the page is running: the remove button waits.
    property bool busy: false
    signal remove()
    objectName: "materialCard_" + row.id
    padding: Theme.spaceM

    RowLayout {
        anchors.fill: parent
        spacing: Theme.spaceM
        Loader {
            Layout.alignment: Qt.AlignVCenter
            sourceComponent: card.row.imagePath !== "" ? thumbComponent : badgeComponent
        }
        Component {
            id: thumbComponent
            MaterialThumb { imagePath: card.row.imagePath }
        }
        Component {
            id: badgeComponent
            Rectangle {
                objectName: "materialBadge"
                width: 40
                height: 40
                radius: 20
                color: Theme.secondaryContainer
                Icon {
                    anchors.centerIn: parent
                    name: card.row.isAdhoc ? "storefront" : "inventory_2"
                    color: Theme.onSecondaryContainer
                }
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: "materialTitle"
                Layout.fillWidth: true
                text: card.row.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.textBody
                font.weight: Font.DemiBold
            }
            Label {
                objectName: "materialSubtitle"
                Layout.fillWidth: true
                text: card.row.subtitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: card.row.hasNote ? 3 : 2
                elide: Text.ElideRight
                font.pixelSize: Theme.textLabel
                color: Theme.onSurfaceVariant
            }
        }
        Label {
            objectName: "materialTotal"
            Layout.alignment: Qt.AlignVCenter
            visible: !!card.row.total
            text: card.row.total || ""
            textFormat: Text.PlainText
            font.pixelSize: Theme.textBody
            font.weight: Font.DemiBold
        }
        IconButton {
            objectName: "materialRemove"
            Layout.alignment: Qt.AlignVCenter
            visible: card.row.removable === true
            iconName: "delete"
            label: "Remove field purchase"
            enabled: !card.busy
            onClicked: card.remove()
        }
    }
}
