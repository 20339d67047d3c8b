import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Corvane

// A new item or an edit of one. Every input is disabled while saving, Enter included.
ScreenPage {
    id: page
    objectName: "itemFormScreen"
    // "/items/new" query parameters, or the edited item's id.
    property var folderId: null
    property var sku: null
    property var name: null
    property string itemId: ""
    readonly property bool locked: form.saving
    title: form.editing ? "Edit item" : "New item"

    ItemFormState {
        id: form
        objectName: "itemFormState"
        itemId: page.itemId
    }
    Component.onCompleted: if (page.itemId === "") form.preset(page.folderId, page.sku, page.name)

    actions: [
        IconButton {
            objectName: "itemFormDelete"
            visible: form.editing && form.allowed
            iconName: "delete"
            label: "Delete item"
            iconColor: Theme.error
            enabled: !page.locked
            onClicked: form.deleteItem()
        },
        IconButton {
            objectName: "itemFormInventoryList"
            iconName: "home"
            label: "Inventory list"
            onClicked: form.go("/home")
        }
    ]

    component HelpText: Label {
        Layout.fillWidth: true
        Layout.topMargin: -Theme.spaceXs
        Layout.leftMargin: Theme.spaceM
        font.pixelSize: Theme.textLabel
        color: Theme.onSurfaceVariant
        wrapMode: Text.Wrap
    }

    Label {
        objectName: "itemFormNoPermission"
        anchors.centerIn: parent
        visible: !form.allowed
        text: "You do not have permission to edit items."
    }
    BusyIndicator {
        objectName: "itemFormLoading"
        anchors.centerIn: parent
        visible: form.allowed && form.loading
        running: visible
    }

    // An error about an input moves the focus there; any other shows where it is said.
    Connections {
        target: form
        function onErrorTextChanged() {
            if (form.errorText === "")
                return
            const field = ({ name: nameField, price: priceField, cost: costField })[form.errorField]
            if (field)
                field.forceActiveFocus()
            if (form.errorField !== "photo")
                Qt.callLater(() => scroller.showItem(field || errorLabel))
        }
    }

    Flickable {
        id: scroller
        // Scrolls just enough to bring an item of the form into view.
        function showItem(item) {
            const top = item.mapToItem(column, 0, 0).y + column.y
            const bottom = top + item.height
            if (top < contentY)
                contentY = Math.max(0, top - Theme.spaceL)
            else if (bottom > contentY + height)
                contentY = Math.min(contentHeight - height, bottom - height + Theme.spaceL)
        }
        anchors.fill: parent
        visible: form.allowed && !form.loading
        contentHeight: column.implicitHeight + 2 * Theme.spaceL
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: Math.max(Theme.spaceL, (scroller.width - width) / 2)
            y: Theme.spaceL
            width: Math.min(scroller.width - 2 * Theme.spaceL, Theme.formWidth + 120)
            spacing: Theme.spaceM
            enabled: !page.locked

            Label { text: "Photo"; font.bold: true }
            Rectangle {
                objectName: "itemFormPhoto"
                Layout.alignment: Qt.AlignHCenter
                width: 200
                height: 200
                radius: 12
                color: Theme.surfaceContainerHigh
                clip: true
                Image {
                    objectName: "itemFormPickedPhoto"
                    anchors.fill: parent
                    visible: form.hasPickedPhoto
                    source: form.pickedPhotoUrl
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                }
                ItemImageView {
                    anchors.fill: parent
                    square: true
                    side: 200
                    cornerRadius: 12
                    visible: !form.hasPickedPhoto && !form.photoRemoved && form.existingImagePath !== ""
                    imagePath: visible ? form.existingImagePath : ""
                }
                Icon {
                    anchors.centerIn: parent
                    visible: !form.hasPickedPhoto && (form.photoRemoved || form.existingImagePath === "")
                    name: "add_a_photo"
                    size: 48
                    color: Theme.onSurfaceVariant
                }
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                readonly property bool anyPhoto: form.hasPickedPhoto || (!form.photoRemoved && form.existingImagePath !== "")
                OutlinedButton {
                    objectName: "itemFormPickPhoto"
                    text: parent.anyPhoto ? "Change photo" : "Add photo"
                    iconName: "photo_camera"
                    onClicked: form.pickPhoto()
                }
                TextButton {
                    objectName: "itemFormRemovePhoto"
                    visible: parent.anyPhoto
                    text: "Remove photo"
                    onClicked: form.removePhoto()
                }
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: "JPEG, PNG, or WebP \u00B7 max 1 MB"
                font.pixelSize: Theme.textLabel
                color: Theme.onSurfaceVariant
            }
            // A photo that was refused is said here, where the user picked it.
            Label {
                objectName: "itemFormPhotoError"
                Layout.fillWidth: true
                visible: form.errorField === "photo"
                text: visible ? form.errorText : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                color: Theme.error
            }

            AppTextField {
                id: nameField
                objectName: "itemFormName"
                Layout.fillWidth: true
                label: "Name *"
                text: form.name
                onTextEdited: form.name = text
                onAccepted: if (!page.locked) form.save()
            }
            AppComboBox {
                id: folderBox
                objectName: "itemFormFolder"
                Layout.fillWidth: true
                label: "Folder"
                model: form.folderChoices
                textRole: "label"
                valueRole: "id"
                // The closed box names the whole path; the list keeps its indented names.
                displayText: currentIndex >= 0 && model[currentIndex] ? (model[currentIndex].path || model[currentIndex].label) : ""
                currentIndex: Math.max(0, model.findIndex ? model.findIndex(c => c.id === (form.folderId || "")) : 0)
                onActivated: form.folderId = currentValue
            }
            HelpText { text: "Group this item under a folder" }
            AppTextArea {
                objectName: "itemFormDescription"
                Layout.fillWidth: true
                label: "Description"
                maxLines: 3
                text: form.description
                area.onTextChanged: if (area.text !== form.description) form.description = area.text
            }
            AppTextField {
                id: skuField
                objectName: "itemFormSku"
                Layout.fillWidth: true
                label: "SKU / barcode (optional)"
                text: form.sku
                rightPadding: 44
                onTextEdited: form.sku = text
                onAccepted: if (!page.locked) form.save()
                IconButton {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "qr_code_scanner"
                    label: "Scan or enter barcode"
                    focusPolicy: Qt.NoFocus
                    onClicked: form.scanIntoSku()
                }
            }
            HelpText { text: "Scan manufacturer code, or generate an app SKU" }
            RowLayout {
                OutlinedButton {
                    objectName: "itemFormScan"
                    text: "Scan barcode"
                    iconName: "qr_code_scanner"
                    onClicked: form.scanIntoSku()
                }
                OutlinedButton {
                    objectName: "itemFormGenerateSku"
                    text: "Generate SKU"
                    iconName: "auto_awesome"
                    onClicked: form.generateSku()
                }
            }
            AppTextField {
                objectName: "itemFormTags"
                Layout.fillWidth: true
                label: "Tags"
                placeholderText: floating ? "comma separated" : label
                text: form.tags
                onTextEdited: form.tags = text
                onAccepted: if (!page.locked) form.save()
            }
            component MoneyField: AppTextField {
                Layout.fillWidth: true
                leftPadding: 28
                maximumLength: 24
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                onAccepted: if (!page.locked) form.save()
                Label { x: 12; anchors.baseline: parent.baseline; font: parent.font; text: "$ "; color: Theme.onSurfaceVariant }
            }
            MoneyField {
                id: priceField
                objectName: "itemFormPrice"
                label: "Purchase price"
                text: form.price
                onTextEdited: form.price = text
            }
            HelpText { text: "What you pay / buy-at unit price" }
            MoneyField {
                id: costField
                objectName: "itemFormCost"
                label: "Our cost"
                text: form.cost
                onTextEdited: form.cost = text
            }
            HelpText { text: "Internal unit cost (optional)" }
            AppTextField {
                objectName: "itemFormSource"
                Layout.fillWidth: true
                label: "Purchase source"
                text: form.source
                onTextEdited: form.source = text
                onAccepted: if (!page.locked) form.save()
            }
            HelpText { text: "Supplier, store, or vendor" }
            component DigitsField: AppTextField {
                Layout.fillWidth: true
                maximumLength: 9
                inputMethodHints: Qt.ImhDigitsOnly
                validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
                onAccepted: if (!page.locked) form.save()
            }
            DigitsField {
                objectName: "itemFormMinimum"
                label: "Low stock alert minimum"
                text: form.minQuantity
                onTextEdited: form.minQuantity = text
            }
            HelpText { text: "0 means no alert" }
            DigitsField {
                objectName: "itemFormOpening"
                visible: !form.editing
                label: "Opening quantity"
                text: form.openingQuantity
                onTextEdited: form.openingQuantity = text
            }
            HelpText { visible: !form.editing; text: "Recorded in history as opening balance" }
            Label {
                id: errorLabel
                objectName: "itemFormError"
                Layout.fillWidth: true
                visible: form.errorText !== "" && form.errorField !== "photo"
                text: form.errorText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.error
            }
            BusyButton {
                objectName: "itemFormSave"
                Layout.fillWidth: true
                label: form.editing ? "Save changes" : "Create item"
                busy: form.saving
                onClicked: form.save()
            }
        }
    }
}
