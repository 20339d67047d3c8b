import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Corvane

// Moves stock of one item to another inventory. Opened by name with args {item} (the item as a
// backend map); answers the backend's result map ({mode, quantity, ...}) after a transfer, or
// nothing when cancelled. A press outside never closes it, and neither does Escape while the
// transfer runs or once it went through: the stock would move with its answer lost.
AppDialog {
    id: dialog
    objectName: "transferItemDialog"
    title: "Transfer item"
    width: Math.min(parent ? parent.width - 48 : 420, 420)
    height: parent ? Math.min(implicitHeight, parent.height - 48) : implicitHeight
    closePolicy: transfer.busy || transfer.finished ? Popup.NoAutoClose : Popup.CloseOnEscape

    readonly property bool hasTargets: transfer.targets.length > 0

    TransferItemDialogState {
        id: transfer
        objectName: "transferItemState"
        item: dialog.args.item || ({})
        onTransferred: (result) => dialog.done(result)
    }

    onOpened: if (quantityField.visible && quantityField.enabled) {
        quantityField.forceActiveFocus()
        quantityField.selectAll()
    }

    contentItem: Flickable {
        id: scroller
        implicitWidth: column.implicitWidth
        implicitHeight: column.implicitHeight
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: scroller.width
            spacing: Theme.spaceS

            Label {
                objectName: "transferNoTargets"
                visible: !dialog.hasTargets
                Layout.fillWidth: true
                text: "You must be an admin of another inventory to transfer. Create or join a second inventory as admin first."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }

            ColumnLayout {
                visible: dialog.hasTargets
                Layout.fillWidth: true
                spacing: Theme.spaceS

                Label {
                    objectName: "transferSummary"
                    Layout.fillWidth: true
                    text: "\u201c" + transfer.itemName + "\u201d \u00b7 in stock: " + transfer.quantityOnHand
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                }
                AppTextField {
                    id: quantityField
                    objectName: "transferQuantity"
                    Layout.fillWidth: true
                    Layout.topMargin: Theme.spaceS
                    label: "Quantity to transfer *"
                    enabled: !transfer.busy && !transfer.finished && transfer.quantityOnHand > 0
                    inputMethodHints: Qt.ImhDigitsOnly
                    maximumLength: 9
                    // ASCII digits only: no sign, no decimals, no exponent.
                    validator: RegularExpressionValidator { regularExpression: /[0-9]{0,9}/ }
                    text: transfer.quantityText
                    onTextEdited: transfer.quantityText = text
                    onAccepted: transfer.submit()
                }
                Label {
                    objectName: "transferQuantityHelper"
                    Layout.fillWidth: true
                    Layout.leftMargin: 12
                    text: transfer.quantityHelper
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.onSurfaceVariant
                    font.pixelSize: Theme.textLabel
                }

                Label {
                    Layout.topMargin: Theme.spaceS
                    text: "Destination inventory *"
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.textLabel
                    color: Theme.onSurfaceVariant
                }
                AppComboBox {
                    id: destinationBox
                    objectName: "transferDestination"
                    Layout.fillWidth: true
                    enabled: !transfer.busy && !transfer.finished
                    model: transfer.targets
                    textRole: "label"
                    valueRole: "id"
                    Accessible.name: "Destination inventory"
                    currentIndex: transfer.targets.findIndex(t => t.id === transfer.destinationId)
                    onActivated: (index) => {
                        transfer.chooseDestination(transfer.targets[index].id)
                        currentIndex = Qt.binding(() => transfer.targets.findIndex(t => t.id === transfer.destinationId))
                    }
                }

                Label {
                    Layout.topMargin: Theme.spaceS
                    visible: !transfer.loadingFolders
                    text: "Destination folder"
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.textLabel
                    color: Theme.onSurfaceVariant
                }
                BusyIndicator {
                    objectName: "transferFoldersLoading"
                    visible: transfer.loadingFolders
                    running: visible
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 32
                    Layout.preferredHeight: 32
                }
                AppComboBox {
                    id: folderBox
                    objectName: "transferFolder"
                    visible: !transfer.loadingFolders
                    Layout.fillWidth: true
                    enabled: !transfer.busy && !transfer.finished && transfer.destinationId !== ""
                    model: transfer.folderChoices
                    textRole: "label"
                    valueRole: "id"
                    Accessible.name: "Destination folder"
                    currentIndex: Math.max(0, transfer.folderChoices.findIndex(f => f.id === transfer.folderId))
                    onActivated: (index) => {
                        transfer.folderId = transfer.folderChoices[index].id
                        currentIndex = Qt.binding(() => Math.max(0, transfer.folderChoices.findIndex(f => f.id === transfer.folderId)))
                    }
                }
                Label {
                    objectName: "transferFolderHelper"
                    visible: !transfer.loadingFolders
                    Layout.fillWidth: true
                    Layout.leftMargin: 12
                    text: transfer.folderHelper
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.onSurfaceVariant
                    font.pixelSize: Theme.textLabel
                }

                Label {
                    objectName: "transferError"
                    visible: transfer.errorText !== ""
                    Layout.fillWidth: true
                    Layout.topMargin: Theme.spaceS
                    text: transfer.errorText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.error
                }
            }
        }
    }

    // "Cancel" on the left of the action; with nowhere to transfer to, "Cancel" alone.
    footer: RowLayout {
        spacing: Theme.spaceS
        Item { Layout.fillWidth: true }
        Button {
            objectName: "transferCancel"
            Layout.rightMargin: dialog.hasTargets ? 0 : Theme.spaceL
            flat: true
            font.capitalization: Font.MixedCase
            text: "Cancel"
            enabled: !transfer.busy && !transfer.finished
            onClicked: dialog.done(undefined)
        }
        Button {
            objectName: "transferConfirm"
            visible: dialog.hasTargets
            Layout.rightMargin: Theme.spaceL
            flat: true
            font.capitalization: Font.MixedCase
            text: transfer.busy ? "" : "Transfer"
            enabled: transfer.transferEnabled
            Material.foreground: Theme.primary
            onClicked: transfer.submit()
            BusyIndicator {
                anchors.centerIn: parent
                width: 24
                height: 24
                running: transfer.busy
                visible: transfer.busy
            }
        }
    }
}
