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
        // A disabled field loses its focus: give it back after every outcome, or the next
        // scan types into nothing.
        onCodeDone: {
            codeField.text = ""
            page.focusCode()
        }
        onFocusCode: page.focusCode()
    }

    function focusCode() {
        Qt.callLater(() => codeField.forceActiveFocus())
    }

    Component.onCompleted: Qt.callLater(() => station.opened())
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
                    enabled: !station.busy
                    inputMethodHints: Qt.ImhDigitsOnly
                    maximumLength: 9
                    validator: RegularExpressionValidator { regularExpression: /[0-9]{0,9}/ }
                    text: station.quantityText
                    onTextEdited: station.quantityText = text
                    // Enter here goes back to the code field; it submits nothing.
                    onAccepted: page.focusCode()
                }
                AppTextField {
                    id: codeField
                    objectName: "shopCode"
                    Layout.fillWidth: true
                    label: "Scan or type barcode / SKU"
                    enabled: !station.busy
                    leftPadding: 12 + Theme.iconSize + Theme.spaceS
                    rightPadding: 12 + 36
                    onAccepted: station.submit(text)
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
                        enabled: !station.busy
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
                onClicked: station.submit(codeField.text)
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
                        onClicked: station.removeLine(row.itemId)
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
                onClicked: station.openCart()
            }
        }
    }
}
