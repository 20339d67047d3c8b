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
            label: row.hasStock ? "Add to transfer" : "No stock to transfer"
            onClicked: row.home.addToCartTapped(row.item.id)
        }
        // At zero stock a press here does nothing: it must not reach the card beneath (which
        // would open the item).
        MouseArea {
            id: transferHover
            objectName: "stockTransferGuard_" + row.item.id
            anchors.fill: parent
            enabled: !row.hasStock
            hoverEnabled: true
            acceptedButtons: Qt.AllButtons
        }
        ToolTip.visible: !row.hasStock && transferHover.containsMouse
        ToolTip.text: "No stock to transfer"
    }
}
