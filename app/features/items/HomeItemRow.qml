import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// One item group of the home list: name, SKU and stock (the variations' stock for an item
// that has some). A tap opens the item.
ItemDelegate {
    id: rowItem
    objectName: "homeItem_" + item.id
    required property var item  // a group row: id, name, sku, quantity, minQuantity, low, variations
    signal open()

    readonly property int variationCount: item.variations ? item.variations.length : 0
    readonly property int totalQuantity: {
        if (variationCount === 0)
            return item.quantity
        let sum = 0
        for (const v of item.variations)
            sum += v.quantity
        return sum
    }

    padding: Theme.spaceM
    onClicked: open()
    background: Rectangle {
        radius: Theme.cardRadius
        color: rowItem.hovered ? Theme.surfaceContainer : Theme.surfaceContainerLow
        border.width: 1
        border.color: rowItem.item.low ? Theme.error : Theme.cardBorder
    }

    contentItem: RowLayout {
        spacing: Theme.spaceM
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: "homeItemName"
                Layout.fillWidth: true
                text: rowItem.item.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.weight: Font.DemiBold
            }
            Label {
                Layout.fillWidth: true
                visible: text !== ""
                text: [rowItem.item.sku || "",
                       rowItem.variationCount > 0 ? rowItem.variationCount + (rowItem.variationCount === 1 ? " variation" : " variations") : ""]
                      .filter(s => s !== "").join(" · ")
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: Theme.textLabel
                color: Theme.onSurfaceVariant
            }
        }
        Icon {
            visible: rowItem.item.low === true
            name: "warning"
            size: Theme.iconSizeSmall
            color: Theme.error
        }
        Label {
            objectName: "homeItemQuantity"
            text: String(rowItem.totalQuantity)
            textFormat: Text.PlainText
            font.pixelSize: Theme.textTitleMedium
            color: rowItem.item.low ? Theme.error : Theme.onSurface
        }
    }
}
