import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// One item group of the home list: the item with its stock, its stock and transfer buttons,
// its menu and, for an item with variations, one row per variation with buttons of its own.
// Which controls show follows the screen's permissions. A long press (500 ms) drags the card
// onto a folder, the "Items not in a folder" chip or the loose-items bar.
Control {
    id: card
    objectName: "itemCard_" + group.id
    required property var group  // a group row: id, name, sku, quantity, minQuantity, low, variations
    required property var home

    readonly property var variations: group.variations || []
    readonly property bool hasVariations: variations.length > 0
    // An item with variations holds its stock in them.
    readonly property int shownQuantity: {
        if (!hasVariations)
            return group.quantity
        let sum = 0
        for (const v of variations)
            sum += v.quantity
        return sum
    }
    readonly property bool canStock: home.mayAdjust && !hasVariations
    readonly property bool canTransfer: home.mayTransfer && !hasVariations

    // A tap on the card (not on one of its buttons) opens the item; the drag area below the
    // content reports it, since it also owns the press-and-hold.
    signal clicked()
    padding: 0
    hoverEnabled: true
    Accessible.name: group.name
    Accessible.role: Accessible.Button
    onClicked: home.push("/items/" + encodeURIComponent(group.id))

    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: Theme.cardRadius
            color: card.hovered ? Theme.surfaceContainer : Theme.surfaceContainerLow
            border.width: 1
            border.color: card.group.low ? Theme.error : Theme.cardBorder
            opacity: dragArea.dragging ? 0.35 : 1
        }
        // Under the content, so the card's buttons keep their clicks.
        ItemDragArea {
            id: dragArea
            objectName: "itemCardDragArea"
            anchors.fill: parent
            home: card.home
            source: card
            itemId: card.group.id
            label: card.group.name
            quantity: card.shownQuantity
            onTapped: card.clicked()
        }
    }

    component StockButton: IconButton {
        iconSize: Theme.iconSizeSmall
        implicitWidth: 36
        implicitHeight: 36
    }
    component LowBadge: Rectangle {
        implicitWidth: lowText.implicitWidth + 12
        implicitHeight: 20
        radius: 10
        color: Theme.errorContainer
        Label {
            id: lowText
            anchors.centerIn: parent
            text: "Low"
            textFormat: Text.PlainText
            font.pixelSize: Theme.textLabel
            color: Theme.onErrorContainer
        }
    }

    contentItem: ColumnLayout {
        spacing: 0
        opacity: dragArea.dragging ? 0.35 : 1

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: Theme.spaceM
            spacing: Theme.spaceM
            ItemImageThumb {
                objectName: "itemCardThumb"
                size: 48
                imagePath: card.group.imagePath || ""
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    objectName: "itemCardName"
                    Layout.fillWidth: true
                    text: card.group.name
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.weight: Font.DemiBold
                }
                Label {
                    visible: (card.group.sku || "").trim() !== ""
                    Layout.fillWidth: true
                    text: "SKU: " + (card.group.sku || "")
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: Theme.textLabel
                    color: Theme.onSurfaceVariant
                }
                Label {
                    // A search or the restock filter lists items of many folders: where it is.
                    objectName: "itemCardLocation"
                    visible: (card.group.location || "") !== ""
                    Layout.fillWidth: true
                    text: card.group.location || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    font.pixelSize: Theme.textLabel
                    color: Theme.onSurfaceVariant
                }
                Label {
                    objectName: "itemCardVariations"
                    visible: card.hasVariations
                    text: card.variations.length + (card.variations.length === 1 ? " variation" : " variations")
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.textLabel
                    color: Theme.onSurfaceVariant
                }
            }
            LowBadge {
                objectName: "itemCardLow"
                visible: card.group.low === true
            }
            ColumnLayout {
                spacing: 0
                Label {
                    objectName: "itemCardQuantity"
                    Layout.alignment: Qt.AlignRight
                    text: String(card.shownQuantity)
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.textHeadlineSmall
                    font.weight: Font.Bold
                    color: card.group.low ? Theme.error : Theme.onSurface
                }
                Label {
                    objectName: "itemCardQuantityCaption"
                    Layout.alignment: Qt.AlignRight
                    text: card.hasVariations ? "total" : "in stock"
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.textLabel
                    color: Theme.onSurfaceVariant
                }
                PendingStockNote {
                    Layout.alignment: Qt.AlignRight
                    itemId: card.hasVariations ? "" : card.group.id
                    quantity: card.shownQuantity
                }
            }
            IconButton {
                objectName: "itemCardMenuButton"
                iconName: "more_vert"
                label: "More actions"
                onClicked: itemMenu.open()
                LazyMenu {
                    id: itemMenu
                    menu: AppMenu {
                        y: parent.height
                        MenuItem {
                            objectName: "itemMenuRename"
                            text: "Rename…"
                            visible: card.home.mayManageItems
                            height: visible ? implicitHeight : 0
                            onTriggered: card.home.renameItemTapped(card.group.id)
                        }
                        MenuItem {
                            objectName: "itemMenuEdit"
                            text: "Edit details…"
                            visible: card.home.mayManageItems
                            height: visible ? implicitHeight : 0
                            onTriggered: card.home.push("/items/" + encodeURIComponent(card.group.id) + "/edit")
                        }
                        MenuItem {
                            objectName: "itemMenuMove"
                            text: "Move to folder…"
                            visible: card.home.mayMoveItems
                            height: visible ? implicitHeight : 0
                            onTriggered: card.home.moveTapped(card.group.id)
                        }
                        MenuItem {
                            objectName: "itemMenuOpen"
                            text: "Open details"
                            onTriggered: card.home.push("/items/" + encodeURIComponent(card.group.id))
                        }
                    }
                }
            }
        }

        StockRow {
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spaceM
            Layout.rightMargin: Theme.spaceM
            Layout.bottomMargin: Theme.spaceS
            item: card.group
            home: card.home
            showStock: card.canStock
            showTransfer: card.canTransfer
        }

        Rectangle {
            visible: card.hasVariations
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.outlineVariant
        }
        Label {
            visible: card.hasVariations
            Layout.leftMargin: Theme.spaceM
            Layout.topMargin: Theme.spaceS
            text: "Variations"
            textFormat: Text.PlainText
            font.pixelSize: Theme.textLabel
            font.weight: Font.DemiBold
            color: Theme.onSurfaceVariant
        }
        Repeater {
            model: card.variations
            delegate: ItemDelegate {
                id: variationRow
                required property var modelData
                objectName: "variationRow_" + modelData.id
                Layout.fillWidth: true
                leftPadding: Theme.spaceM
                rightPadding: Theme.spaceS
                onClicked: card.home.push("/items/" + encodeURIComponent(modelData.id))
                contentItem: ColumnLayout {
                    spacing: 2
                    RowLayout {
                        spacing: Theme.spaceS
                        Icon {
                            name: "subdirectory_arrow_right"
                            size: Theme.iconSizeSmall
                            color: Theme.onSurfaceVariant
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 0
                            Label {
                                Layout.fillWidth: true
                                text: variationRow.modelData.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                            }
                            Label {
                                Layout.fillWidth: true
                                text: [((variationRow.modelData.sku || "").trim() !== "" ? "SKU: " + variationRow.modelData.sku : ""),
                                       "Purchase " + variationRow.modelData.price].filter(s => s !== "").join(" · ")
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: Theme.textLabel
                                color: Theme.onSurfaceVariant
                            }
                        }
                        LowBadge {
                            objectName: "variationLow"
                            visible: variationRow.modelData.low === true
                        }
                        Label {
                            text: String(variationRow.modelData.quantity)
                            textFormat: Text.PlainText
                            font.weight: Font.Bold
                            color: variationRow.modelData.low ? Theme.error : Theme.onSurface
                        }
                        IconButton {
                            iconName: "more_vert"
                            label: "More"
                            onClicked: variationMenu.open()
                            LazyMenu {
                                id: variationMenu
                                menu: AppMenu {
                                    y: parent.height
                                    MenuItem {
                                        text: "Rename…"
                                        visible: card.home.mayManageItems
                                        height: visible ? implicitHeight : 0
                                        onTriggered: card.home.renameItemTapped(variationRow.modelData.id)
                                    }
                                    MenuItem {
                                        text: "Edit details…"
                                        visible: card.home.mayManageItems
                                        height: visible ? implicitHeight : 0
                                        onTriggered: card.home.push("/items/" + encodeURIComponent(variationRow.modelData.id) + "/edit")
                                    }
                                    MenuItem {
                                        text: "Open details"
                                        onTriggered: card.home.push("/items/" + encodeURIComponent(variationRow.modelData.id))
                                    }
                                }
                            }
                        }
                    }
                    StockRow {
                        Layout.fillWidth: true
                        Layout.leftMargin: 28
                        item: variationRow.modelData
                        home: card.home
                        showStock: card.home.mayAdjust
                        showTransfer: card.home.mayTransfer
                    }
                }
            }
        }
        Item {
            visible: card.hasVariations
            implicitHeight: Theme.spaceS
        }
    }

}
