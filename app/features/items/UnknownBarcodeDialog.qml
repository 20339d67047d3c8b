import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Corvane

// What to do with a code no catalog item carries; answers the chosen action's name.
AppDialog {
    id: dialog
    objectName: "unknownBarcodeDialog"
    title: "Unknown barcode"
    readonly property string code: args.code || ""

    ColumnLayout {
        width: parent ? parent.width : implicitWidth
        spacing: Theme.spaceS
        Label {
            objectName: "unknownBarcodeText"
            Layout.fillWidth: true
            Layout.bottomMargin: Theme.spaceS
            text: "No catalog item with SKU \u201C" + dialog.code + "\u201D.\n\nCreate a permanent inventory item, log a field purchase on an open job, or search the catalog by this code."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
        // Aligned at the start, one under the other, in this order.
        TextButton {
            objectName: "unknownBarcodeCreate"
            visible: args.mayCreateItem === true
            text: "Create catalog item"
            onClicked: dialog.done("createItem")
        }
        TextButton {
            objectName: "unknownBarcodeJob"
            text: "Field purchase (job only)"
            onClicked: dialog.done("addToJob")
        }
        TextButton {
            objectName: "unknownBarcodeSearch"
            text: "Search catalog"
            onClicked: dialog.done("searchCatalog")
        }
        TextButton {
            objectName: "unknownBarcodeCancel"
            text: "Cancel"
            onClicked: dialog.done("cancel")
        }
    }
}
