import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// The stock buttons of an item card or variation row: add, remove and correct (when stock
// may be adjusted) and the transfer button, greyed with "No stock to transfer" at zero.
RowLayout {
    id: row
    required property var item   // id, name, quantity
    required property var home
    property bool showStock: false
    property bool showTransfer: false
    readonly property bool hasStock: item.quantity > 0

    visible: showStock || showTransfer
    spacing: 2

    component StockButton: IconButton {
        tipSide: "below"
        iconSize: Theme.iconSizeSmall
        implicitWidth: 36
        implicitHeight: 36
    }
    StockButton {
        objectName: "stockAdd_" + row.item.id
        visible: row.showStock
        iconName: "add"
        label: "Add stock"
        onClicked: row.home.adjustTapped(row.item.id, 0)
    }
    StockButton {
        objectName: "stockRemove_" + row.item.id
        visible: row.showStock
        iconName: "remove"
        label: "Remove stock"
        onClicked: row.home.adjustTapped(row.item.id, 1)
    }
    StockButton {
        objectName: "stockCorrect_" + row.item.id
        visible: row.showStock
        iconName: "edit_note"
        label: "Correct stock"
        onClicked: row.home.adjustTapped(row.item.id, 2)
    }
    Item { Layout.fillWidth: true }
    // Greyed but still hoverable at zero stock, so its tooltip explains why.
    Item {
        visible: row.showTransfer
        implicitWidth: transfer.implicitWidth
        implicitHeight: transfer.implicitHeight
        StockButton {
            id: transfer
            objectName: "stockTransfer_" + row.item.id
            enabled: row.hasStock
            iconName: "move_up"
            tipSide: "left"
            label: row.hasStock ? "Add to transfer" : "No stock to transfer"
            onClicked: row.home.addToCartTapped(row.item.id)
        }
        // A press on the greyed button does nothing (it must not reach the card and open it).
        MouseArea { anchors.fill: parent; enabled: !row.hasStock; acceptedButtons: Qt.AllButtons }
        HoverHandler { id: transferHover; enabled: !row.hasStock }
        ToolTip {
            id: emptyTip
            x: -emptyTip.implicitWidth - 4
            y: (parent.height - emptyTip.implicitHeight) / 2
            visible: !row.hasStock && transferHover.hovered
            delay: 600
            text: "No stock to transfer"
        }
    }
}
