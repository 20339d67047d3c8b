import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Corvane

// A USB scanner types like a keyboard: the field holds the focus from the moment the dialog
// opens, so the first characters of a scan are not lost to the opening animation.
AppDialog {
    id: dialog
    objectName: "barcodeDialog"
    title: "Scan or enter barcode"
    width: Math.min(parent ? parent.width - 48 : 360, 360)
    focus: true
    onAboutToShow: field.forceActiveFocus()
    onOpened: field.forceActiveFocus()

    function find() {
        const code = field.text.trim()
        if (code !== "")
            dialog.done(code)
    }

    ColumnLayout {
        width: parent ? parent.width : implicitWidth
        spacing: Theme.spaceM
        Label {
            Layout.fillWidth: true
            text: "USB barcode scanners work like a keyboard: click the field, scan the code, then press Find.\n\nOr type a SKU / barcode manually."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.textLabel
            color: Theme.onSurfaceVariant
        }
        AppTextField {
            id: field
            objectName: "barcodeField"
            Layout.fillWidth: true
            label: "Barcode or SKU"
            focus: true
            leftPadding: 40
            onAccepted: dialog.find()
            Icon {
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                name: "qr_code_scanner"
                size: Theme.iconSizeSmall
                color: Theme.onSurfaceVariant
            }
        }
    }

    footer: DialogFooter {
        actionLabel: "Find"
        actionObjectName: "barcodeFind"
        onCanceled: dialog.done(undefined)
        onAccepted: dialog.find()
    }
}
