import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Corvane

// A new variation's fields; answers them as typed (the state reads and checks them). When the
// parent's units move into it (args.movedUnits), it takes no opening quantity of its own.
AppDialog {
    id: dialog
    objectName: "addVariationDialog"
    title: "Add variation to " + (args.parentName || "")
    onOpened: nameField.forceActiveFocus()

    function create() {
        if (nameField.text.trim() === "")
            return
        dialog.done({ name: nameField.text, sku: skuField.text, price: priceField.text,
                      cost: costField.text, opening: openingField.text })
    }

    ColumnLayout {
        width: parent ? parent.width : implicitWidth
        spacing: Theme.spaceS
        AppTextField {
            id: nameField
            objectName: "variationName"
            Layout.fillWidth: true
            label: "Variation name *"
            placeholderText: floating ? "e.g. 26ga" : label
            onAccepted: dialog.create()
        }
        AppTextField {
            id: skuField
            objectName: "variationSku"
            Layout.fillWidth: true
            label: "SKU (optional)"
        }
        AppTextField {
            id: priceField
            objectName: "variationPrice"
            Layout.fillWidth: true
            label: "Purchase price"
            leftPadding: 28
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            Label { x: 12; anchors.verticalCenter: parent.verticalCenter; text: "$ "; color: Theme.onSurfaceVariant }
        }
        AppTextField {
            id: costField
            objectName: "variationCost"
            Layout.fillWidth: true
            label: "Our cost"
            leftPadding: 28
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            Label { x: 12; anchors.verticalCenter: parent.verticalCenter; text: "$ "; color: Theme.onSurfaceVariant }
        }
        Label {
            objectName: "variationMovedUnits"
            visible: (dialog.args.movedUnits || 0) > 0
            Layout.fillWidth: true
            text: "Starts with the " + (dialog.args.movedUnits || 0) + " units of " + (dialog.args.parentName || "the item")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.onSurfaceVariant
        }
        AppTextField {
            id: openingField
            objectName: "variationOpening"
            visible: !((dialog.args.movedUnits || 0) > 0)
            Layout.fillWidth: true
            label: "Opening quantity"
            text: "0"
            maximumLength: 9
            inputMethodHints: Qt.ImhDigitsOnly
            validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
        }
    }

    footer: DialogFooter {
        actionLabel: "Create"
        actionObjectName: "variationCreate"
        actionEnabled: nameField.text.trim() !== ""
        onCanceled: dialog.done(undefined)
        onAccepted: dialog.create()
    }
}
