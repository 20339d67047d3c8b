import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Corvane

// A counter-top page for a barcode scanner: the cursor waits in the code field, each scan
// (the scanner types the code and presses Enter) adds the item to the transfer list. The
// rules live in ShopStationScreenState.
ScreenPage {
    id: page
    objectName: "shopStationScreen"
    title: "Shop station"

    ShopStationScreenState {
        id: station
        objectName: "shopStationState"
        // The field is emptied when it still shows the code just taken (a newer scan may
        // already be in it), and the cursor goes back to it.
        onCodeDone: (code) => {
            if (codeField.text.trim() === code)
                codeField.text = ""
            page.focusCode()
        }
        onFocusCode: page.focusCode()
    }

    // A scanner's code lands here wherever the focus is on the page (the Qty field included),
    // and queues behind the look-up that runs.
    ScanCatcher {
        objectName: "shopScanCatcher"
        enabled: page.StackView.status === StackView.Active || page.StackView.view === null
        field: codeField
        takeFrom: [qtyField]
        onScanned: (code) => page.takeCode(code)
    }

    function takeCode(code) {
        codeField.text = code
        codeField.selectAll()
        codeField.forceActiveFocus()
        station.submit(code)
    }

    // Not while the Qty field is being edited: Enter there hands the cursor back.
    function focusCode() {
        Qt.callLater(() => {
            if (!qtyField.activeFocus)
                codeField.forceActiveFocus()
        })
    }

    Component.onCompleted: Qt.callLater(() => { station.opened(); codeField.forceActiveFocus() })
    // Back from the transfer list: the cursor goes back into the code field.
    StackView.onActivated: page.focusCode()

    actions: [
        TextButton {
            id: listButton
            objectName: "shopTransferList"
            text: "Transfer list"
            icon.source: ""
            contentItem: RowLayout {
                spacing: Theme.spaceXs
                Item {
                    implicitWidth: Theme.iconSize
                    implicitHeight: Theme.iconSize
                    Icon {
                        anchors.centerIn: parent
                        name: "list_alt"
                        color: Theme.appBarForeground
                    }
                    Rectangle {
                        objectName: "shopCartBadge"
                        visible: station.lineCount > 0
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.rightMargin: -6
                        anchors.topMargin: -4
                        width: Math.max(16, badgeText.implicitWidth + 8)
                        height: 16
                        radius: 8
                        color: Theme.error
                        Label {
                            id: badgeText
                            objectName: "shopCartBadgeText"
                            anchors.centerIn: parent
                            text: station.lineCount > 99 ? "99+" : String(station.lineCount)
                            textFormat: Text.PlainText
                            font.pixelSize: 10
                            color: Theme.onError
                        }
                    }
                }
                Label {
                    text: listButton.text
                    textFormat: Text.PlainText
                    color: Theme.appBarForeground
                    font: listButton.font
                }
            }
            onClicked: station.openCart()
        }
    ]

    Flickable {
        id: scroller
        anchors.fill: parent
        contentHeight: column.implicitHeight + 2 * Theme.spaceL
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: Math.max(Theme.spaceM, (scroller.width - width) / 2)
            y: Theme.spaceL
            width: Math.min(scroller.width - 2 * Theme.spaceM, 560)
            spacing: Theme.spaceM

            Label {
                objectName: "shopInventoryName"
                Layout.fillWidth: true
                text: station.inventoryName
                textFormat: Text.PlainText
                font.pixelSize: Theme.textHeadlineSmall
                font.weight: Font.Bold
                elide: Text.ElideRight
            }
            Label {
                Layout.fillWidth: true
                text: "Scan a product SKU / barcode to add it to the stock transfer list. USB scanners: click the field and scan (Enter submits)."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.onSurfaceVariant
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.spaceS
                AppTextField {
                    id: qtyField
                    objectName: "shopQty"
                    Layout.preferredWidth: 90
                    label: "Qty"
                    inputMethodHints: Qt.ImhDigitsOnly
                    maximumLength: 9
                    validator: RegularExpressionValidator { regularExpression: /[0-9]{0,9}/ }
                    text: station.quantityText
                    onTextEdited: station.quantityText = text
                    // Enter here goes back to the code field; it submits nothing.
                    onAccepted: codeField.forceActiveFocus()
                }
                AppTextField {
                    id: codeField
                    objectName: "shopCode"
                    Layout.fillWidth: true
                    label: "Scan or type barcode / SKU"
                    leftPadding: 12 + Theme.iconSize + Theme.spaceS
                    rightPadding: 12 + 36
                    // Taken in order even while a look-up runs; the text stays selected, so
                    // the next scan replaces it.
                    onAccepted: {
                        station.submit(text)
                        selectAll()
                    }
                    Icon {
                        anchors.left: parent.left
                        anchors.leftMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.verticalCenterOffset: parent.topInset / 2
                        name: "qr_code_scanner"
                        color: Theme.onSurfaceVariant
                    }
                    IconButton {
                        objectName: "shopCamera"
                        anchors.right: parent.right
                        anchors.rightMargin: 2
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.verticalCenterOffset: parent.topInset / 2
                        implicitWidth: 36
                        implicitHeight: 36
                        iconName: "photo_camera"
                        label: "Camera / enter"
                        focusPolicy: Qt.NoFocus
                        onClicked: station.cameraScan()
                    }
                }
            }

            FilledButton {
                objectName: "shopAdd"
                Layout.fillWidth: true
                iconName: station.busy ? "" : "add_shopping_cart"
                text: station.busy ? "Adding\u2026" : "Add to transfer list"
                enabled: !station.busy
                focusPolicy: Qt.NoFocus
                onClicked: {
                    station.submit(codeField.text)
                    codeField.selectAll()
                    page.focusCode()
                }
                BusyIndicator {
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.left: parent.left
                    anchors.leftMargin: Theme.spaceM
                    width: 24
                    height: 24
                    running: station.busy
                    visible: station.busy
                }
            }

            Rectangle {
                objectName: "shopMessageBox"
                visible: station.message !== ""
                Layout.fillWidth: true
                implicitHeight: messageLabel.implicitHeight + 2 * Theme.spaceM
                radius: 12
                color: station.messageIsError ? Theme.errorContainer : Theme.primaryContainer
                Label {
                    id: messageLabel
                    objectName: "shopMessage"
                    anchors.fill: parent
                    anchors.margins: Theme.spaceM
                    text: station.message
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: station.messageIsError ? Theme.onErrorContainer : Theme.onPrimaryContainer
                }
            }

            // A parent scanned by its own SKU: its variations hold the stock.
            Rectangle {
                objectName: "shopVariations"
                visible: station.variationChoice.rows !== undefined
                Layout.fillWidth: true
                implicitHeight: variationColumn.implicitHeight + 2 * Theme.spaceM
                radius: 12
                color: Theme.surfaceVariant
                ColumnLayout {
                    id: variationColumn
                    anchors.fill: parent
                    anchors.margins: Theme.spaceM
                    spacing: Theme.spaceXs
                    RowLayout {
                        Layout.fillWidth: true
                        Label {
                            Layout.fillWidth: true
                            text: "Pick a variation of " + (station.variationChoice.parentName || "")
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.weight: Font.DemiBold
                        }
                        IconButton {
                            objectName: "shopVariationsClose"
                            iconName: "close"
                            label: "Close"
                            focusPolicy: Qt.NoFocus
                            onClicked: station.dismissVariations()
                        }
                    }
                    Repeater {
                        model: KeyedListModel { keyRole: "itemId"; rows: station.variationChoice.rows || [] }
                        delegate: ItemDelegate {
                            required property var row
                            objectName: "shopVariation_" + row.itemId
                            Layout.fillWidth: true
                            focusPolicy: Qt.NoFocus
                            enabled: row.quantity > 0 && !station.variationChoice.picking
                            onClicked: station.pickVariation(row.itemId)
                            contentItem: ColumnLayout {
                                spacing: 0
                                Label {
                                    Layout.fillWidth: true
                                    text: row.title
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                }
                                Label {
                                    Layout.fillWidth: true
                                    text: row.subtitle
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.pixelSize: Theme.textLabel
                                    color: Theme.onSurfaceVariant
                                }
                            }
                        }
                    }
                }
            }

            // What became of each recent code, newest first (the newest is also above).
            ColumnLayout {
                objectName: "shopResults"
                visible: station.results.length > 1
                Layout.fillWidth: true
                spacing: 2
                Repeater {
                    model: KeyedListModel { keyRole: "key"; rows: station.results }
                    delegate: RowLayout {
                        required property var row
                        required property int index
                        visible: index > 0
                        objectName: "shopResult_" + index
                        Layout.fillWidth: true
                        spacing: Theme.spaceS
                        Icon {
                            name: row.error ? "error_outline" : "check_circle"
                            size: Theme.iconSizeSmall
                            color: row.error ? Theme.error : Theme.primary
                        }
                        Label {
                            Layout.fillWidth: true
                            text: row.code + " \u2014 " + row.text
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: Theme.textLabel
                            color: row.error ? Theme.error : Theme.onSurfaceVariant
                        }
                    }
                }
            }

            Label {
                objectName: "shopListHeading"
                Layout.fillWidth: true
                Layout.topMargin: Theme.spaceS
                text: "Transfer list \u00b7 " + station.lineCount + (station.lineCount === 1 ? " line \u00b7 " : " lines \u00b7 ")
                      + station.itemCount + (station.itemCount === 1 ? " unit" : " units")
                textFormat: Text.PlainText
                font.pixelSize: Theme.textTitle
                font.weight: Font.DemiBold
            }
            PendingCartNote { Layout.fillWidth: true }
            Label {
                objectName: "shopEmpty"
                visible: station.lineCount === 0
                Layout.fillWidth: true
                text: "Empty \u2014 scan items here, then open Transfer list to choose destination."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.onSurfaceVariant
            }
            Repeater {
                model: KeyedListModel { keyRole: "itemId"; rows: station.previewLines }
                delegate: RowLayout {
                    required property var row
                    objectName: "shopLine_" + row.itemId
                    Layout.fillWidth: true
                    spacing: Theme.spaceS
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Label {
                            Layout.fillWidth: true
                            text: row.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                        }
                        Label {
                            Layout.fillWidth: true
                            text: row.subtitle
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: Theme.textLabel
                            color: Theme.onSurfaceVariant
                        }
                    }
                    IconButton {
                        objectName: "shopLineRemove"
                        iconName: "close"
                        label: "Remove"
                        focusPolicy: Qt.NoFocus
                        onClicked: {
                            station.removeLine(row.itemId)
                            page.focusCode()
                        }
                    }
                }
            }
            Label {
                objectName: "shopMore"
                visible: station.moreText !== ""
                Layout.fillWidth: true
                text: station.moreText
                textFormat: Text.PlainText
                color: Theme.onSurfaceVariant
            }
            OutlinedButton {
                objectName: "shopOpenCart"
                Layout.fillWidth: true
                iconName: "local_shipping"
                text: "Open stock transfer to finish"
                enabled: station.lineCount > 0
                focusPolicy: Qt.NoFocus
                onClicked: station.openCart()
            }
        }
    }
}
