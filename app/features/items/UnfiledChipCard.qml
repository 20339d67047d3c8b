import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Corvane

// A loose item in the bar: name and stock ("Qty 3 · Low" when low), a small menu with the
// actions the user may take, a tap opens it, and a press-and-hold drags it onto a folder.
Control {
    id: chipCard
    objectName: "looseItem_" + item.id
    required property var item  // a group row: id, name, quantity, low, variations
    required property var home
    signal clicked()

    readonly property bool hasVariations: (item.variations || []).length > 0
    readonly property bool canAdjust: home.mayAdjust && !hasVariations
    readonly property bool canTransfer: home.mayTransfer && !hasVariations && item.quantity > 0
    readonly property bool canMove: home.mayMoveItems

    // Wide enough for a usual name; a longer one shows whole on hover.
    implicitWidth: 208
    padding: Theme.spaceS
    hoverEnabled: true
    Accessible.name: item.name
    Accessible.role: Accessible.Button
    onClicked: home.push("/items/" + encodeURIComponent(item.id))

    ToolTip {
        visible: chipCard.hovered && (chipName.truncated || quantityLine.truncated) && !dragArea.dragging
        delay: 600
        contentItem: Label {
            text: chipCard.item.name + "\n" + quantityLine.text
            textFormat: Text.PlainText
            color: Material.toolTextColor
        }
    }

    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: chipCard.hovered ? Theme.surfaceContainerHigh : Theme.surfaceContainer
            border.width: 1
            border.color: chipCard.item.low ? Theme.error : Theme.outlineVariant
            opacity: dragArea.dragging ? 0.35 : 1
        }
        ItemDragArea {
            id: dragArea
            anchors.fill: parent
            home: chipCard.home
            source: chipCard
            itemId: chipCard.item.id
            label: chipCard.item.name
            quantity: chipCard.item.quantity
            tileWidth: 180
            onTapped: chipCard.clicked()
        }
    }

    contentItem: RowLayout {
        spacing: Theme.spaceS
        opacity: dragArea.dragging ? 0.35 : 1
        ItemImageThumb {
            size: 36
            imagePath: chipCard.item.imagePath || ""
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Label {
                id: chipName
                Layout.fillWidth: true
                text: chipCard.item.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Label {
                id: quantityLine
                objectName: "looseItemQuantity"
                Layout.fillWidth: true
                text: "Qty " + chipCard.item.quantity + (chipCard.item.low ? " · Low" : "")
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.textLabel
                font.bold: chipCard.item.low === true
                color: chipCard.item.low ? Theme.error : Theme.onSurfaceVariant
            }
            PendingStockNote {
                itemId: chipCard.item.id
                quantity: chipCard.item.quantity
            }
        }
        IconButton {
            objectName: "looseItemActions"
            visible: chipCard.canAdjust || chipCard.canMove || chipCard.canTransfer
            implicitWidth: 32
            implicitHeight: 32
            iconSize: Theme.iconSizeSmall
            iconName: "more_vert"
            label: "Actions"
            onClicked: looseMenu.open()
            LazyMenu {
                id: looseMenu
                menu: AppMenu {
                    y: parent.height
                    MenuItem {
                        text: "Adjust"
                        visible: chipCard.canAdjust
                        height: visible ? implicitHeight : 0
                        onTriggered: chipCard.home.adjustTapped(chipCard.item.id, -1)
                    }
                    MenuItem {
                        text: "Move to folder…"
                        visible: chipCard.canMove
                        height: visible ? implicitHeight : 0
                        onTriggered: chipCard.home.moveTapped(chipCard.item.id)
                    }
                    MenuItem {
                        text: "Add to transfer"
                        visible: chipCard.canTransfer
                        height: visible ? implicitHeight : 0
                        onTriggered: chipCard.home.addToCartTapped(chipCard.item.id)
                    }
                }
            }
        }
    }
}
