import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Corvane

// How many to put on the transfer list; answers the whole number typed (0 when empty).
AppDialog {
    id: dialog
    objectName: "addToTransferDialog"
    title: "Add to transfer"
    // The preset "1" is selected, so typing replaces it.
    onOpened: {
        field.forceActiveFocus()
        field.selectAll()
    }

    function add() { dialog.done(parseInt(field.text || "0", 10) || 0) }

    ColumnLayout {
        width: parent ? parent.width : implicitWidth
        spacing: Theme.spaceS
        AppTextField {
            id: field
            objectName: "addToTransferQuantity"
            Layout.fillWidth: true
            label: "Quantity"
            text: "1"
            maximumLength: 9
            inputMethodHints: Qt.ImhDigitsOnly
            validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
            onAccepted: dialog.add()
        }
        Label {
            Layout.fillWidth: true
            text: "In stock: " + (args.quantity || 0) + " (not removed yet)"
            color: Theme.onSurfaceVariant
        }
    }

    footer: DialogFooter {
        actionLabel: "Add"
        actionObjectName: "addToTransferConfirm"
        cancelObjectName: "addToTransferCancel"
        onCanceled: dialog.done(undefined)
        onAccepted: dialog.add()
    }
}
