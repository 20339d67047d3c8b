import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Corvane

// The photo beside the stock figure, with the photo and stock buttons the viewer may use.
RowLayout {
    id: hero
    required property var detail
    property real windowWidth: 800
    readonly property var flags: detail.flags
    readonly property real side: Math.max(140, Math.min(320, (windowWidth - 32) * 0.5 - 16))
    readonly property bool hasPhoto: (detail.item.imagePath || "") !== ""
    spacing: Theme.spaceL

    ColumnLayout {
        Layout.alignment: Qt.AlignTop
        spacing: Theme.spaceS
        Rectangle {
            objectName: "itemPhoto"
            Layout.preferredWidth: hero.side
            Layout.preferredHeight: hero.side
            radius: 12
            color: Theme.surfaceContainerHigh
            clip: true
            ItemImageView {
                anchors.fill: parent
                square: true
                side: hero.side
                cornerRadius: 12
                fit: StorageImage.Contain
                imagePath: hero.detail.item.imagePath || ""
            }
            BusyIndicator {
                anchors.centerIn: parent
                visible: hero.detail.photoBusy
                running: visible
            }
        }
        RowLayout {
            visible: hero.flags.manageImages === true
            spacing: Theme.spaceS
            OutlinedButton {
                objectName: "itemChangePhoto"
                text: hero.hasPhoto ? "Change" : "Photo"
                iconName: "photo_camera"
                enabled: !hero.detail.photoBusy
                onClicked: hero.detail.changePhoto()
            }
            TextButton {
                objectName: "itemRemovePhoto"
                visible: hero.hasPhoto
                text: "Remove"
                enabled: !hero.detail.photoBusy
                onClicked: hero.detail.removePhoto()
            }
        }
    }

    ColumnLayout {
        Layout.alignment: Qt.AlignTop
        Layout.fillWidth: true
        spacing: Theme.spaceS
        AppCard {
            Layout.fillWidth: true
            implicitHeight: Math.max(hero.side, figures.implicitHeight + 2 * Theme.spaceL)
            ColumnLayout {
                id: figures
                anchors.centerIn: parent
                spacing: Theme.spaceXs
                Label {
                    objectName: "itemQuantity"
                    Layout.alignment: Qt.AlignHCenter
                    text: hero.detail.quantityText
                    font.pixelSize: Theme.textHeadline
                    font.bold: true
                    color: hero.detail.low ? Theme.error : Theme.onSurface
                }
                Label {
                    objectName: "itemStockState"
                    Layout.alignment: Qt.AlignHCenter
                    text: hero.detail.low ? "Low stock" : "In stock"
                    color: hero.detail.low ? Theme.error : Theme.onSurfaceVariant
                }
                PendingStockNote {
                    Layout.alignment: Qt.AlignHCenter
                    itemId: hero.detail.item.id || ""
                    quantity: hero.detail.item.quantity || 0
                }
                // A parent's own minimum does not apply once its variations hold the stock: it is
                // low when a variation is, and says so instead of an alert it does not follow.
                Label {
                    objectName: "itemAlert"
                    Layout.alignment: Qt.AlignHCenter
                    visible: !hero.detail.hasVariations && (hero.detail.item.minQuantity || 0) > 0
                    text: "Alert \u2264 " + (hero.detail.item.minQuantity || 0)
                    color: Theme.onSurfaceVariant
                }
                Label {
                    objectName: "itemVariationLow"
                    Layout.alignment: Qt.AlignHCenter
                    visible: hero.detail.hasVariations && hero.detail.low
                    text: "A variation is at or below its alert"
                    color: Theme.onSurfaceVariant
                }
            }
        }
        GridLayout {
            Layout.fillWidth: true
            visible: hero.flags.adjustHere === true
            columns: 2
            columnSpacing: Theme.spaceS
            rowSpacing: Theme.spaceS
            FilledButton {
                objectName: "itemAdd"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: "Add"
                iconName: "add"
                onClicked: hero.detail.adjust(0)
            }
            OutlinedButton {
                objectName: "itemRemove"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: "Remove"
                iconName: "remove"
                onClicked: hero.detail.adjust(1)
            }
            TextButton {
                objectName: "itemCorrect"
                Layout.columnSpan: 2
                Layout.fillWidth: true
                text: "Correct\u2026"
                onClicked: hero.detail.adjust(2)
            }
        }
        OutlinedButton {
            objectName: "itemAddToTransfer"
            Layout.fillWidth: true
            visible: hero.flags.transferHere === true
            text: "Add to transfer"
            iconName: "add_shopping_cart"
            onClicked: hero.detail.addToCart()
        }
    }
}
