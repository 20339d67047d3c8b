import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Corvane

// One line of the transfer cart: name, SKU and stock, the quantity (saved on Enter, when
// editing ends and when the field loses focus) and the line's destination folder.
AppCard {
    id: card
    required property var row
    property var screen
    property bool canPickFolders: false
    property var folderChoices: []
    property bool cardEnabled: true

    objectName: "cartLine_" + row.itemId
    // A line the last transfer was refused for is outlined and says why.
    readonly property bool isShort: (row.shortText || "") !== ""
    outlineColor: isShort ? Theme.error : Theme.cardBorder
    outlineWidth: isShort ? 2 : 1

    function save() {
        if (card.cardEnabled)
            card.screen.saveQuantity(card.row.itemId, qtyField.text)
    }

    // A new quantity from the backend replaces the text, unless the user is typing in it.
    readonly property int backendQuantity: row.quantity
    onBackendQuantityChanged: if (!qtyField.activeFocus) qtyField.text = String(backendQuantity)

    // A click on the card itself takes the focus, so a quantity being typed is saved by
    // "tapping away" as the tip says.
    TapHandler { onTapped: card.forceActiveFocus() }

    ColumnLayout {
        width: parent.width
        spacing: Theme.spaceS

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spaceS
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    objectName: "cartLineTitle"
                    Layout.fillWidth: true
                    text: card.row.title
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.textBodyLarge
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                }
                Label {
                    objectName: "cartLineSubtitle"
                    Layout.fillWidth: true
                    text: card.row.subtitle
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.textLabel
                    color: Theme.onSurfaceVariant
                    elide: Text.ElideRight
                }
            }
            IconButton {
                objectName: "cartLineRemove"
                iconName: "delete_outline"
                label: "Remove"
                enabled: card.cardEnabled
                onClicked: card.screen.removeLine(card.row.itemId)
            }
        }

        GridLayout {
            Layout.fillWidth: true
            columns: card.width > 440 ? 2 : 1
            columnSpacing: Theme.spaceM
            rowSpacing: Theme.spaceS

            AppTextField {
                id: qtyField
                objectName: "cartLineQty"
                Layout.preferredWidth: 110
                label: "Qty"
                enabled: card.cardEnabled
                inputMethodHints: Qt.ImhDigitsOnly
                maximumLength: 9
                validator: RegularExpressionValidator { regularExpression: /[0-9]{0,9}/ }
                Component.onCompleted: text = String(card.row.quantity)
                onAccepted: card.save()
                onEditingFinished: card.save()
                onActiveFocusChanged: if (!activeFocus) card.save()
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                AppComboBox {
                    id: folderBox
                    objectName: "cartLineFolder"
                    visible: card.canPickFolders
                    Layout.fillWidth: true
                    label: "Destination folder"
                    // The closed box names the whole path; the list keeps its indented names.
                    displayText: currentIndex >= 0 && card.folderChoices[currentIndex]
                                 ? (card.folderChoices[currentIndex].path || card.folderChoices[currentIndex].label) : ""
                    enabled: card.cardEnabled
                    model: card.folderChoices
                    textRole: "label"
                    valueRole: "id"
                    Accessible.name: "Destination folder"
                    currentIndex: card.row.folderIndex
                    onActivated: (index) => {
                        card.screen.setLineFolder(card.row.itemId, card.folderChoices[index].id)
                        currentIndex = Qt.binding(() => card.row.folderIndex)
                    }
                }
                AppTextField {
                    objectName: "cartLineFolderPlaceholder"
                    visible: !card.canPickFolders
                    Layout.fillWidth: true
                    label: "Destination folder"
                    text: "Pick inventory first"
                    readOnly: true
                    activeFocusOnTab: false
                }
            }
        }

        RowLayout {
            objectName: "cartLineShort"
            visible: card.isShort
            Layout.fillWidth: true
            spacing: Theme.spaceS
            Icon {
                name: "error_outline"
                color: Theme.error
            }
            Label {
                Layout.fillWidth: true
                text: card.row.shortText || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.error
            }
        }

        RowLayout {
            objectName: "cartLineOverStock"
            visible: !card.isShort && (card.row.overStockText || "") !== ""
            Layout.fillWidth: true
            spacing: Theme.spaceS
            Icon {
                name: "warning"
                color: Theme.error
            }
            Label {
                Layout.fillWidth: true
                text: card.row.overStockText || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.error
            }
        }

        Label {
            Layout.fillWidth: true
            text: "Qty saves when you leave the field or press Enter."
            textFormat: Text.PlainText
            font.pixelSize: Theme.textLabel
            color: Theme.onSurfaceVariant
            wrapMode: Text.Wrap
        }
    }
}
