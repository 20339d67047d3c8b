import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Corvane

// Counting stock: choose what to count, scan (or type a code and press Return) without seeing
// the stock, review expected against counted, apply. The rules live in StockCountScreenState.
ScreenPage {
    id: page
    objectName: "stockCountScreen"
    title: "Count stock"

    property var folderId: null

    StockCountScreenState {
        id: count
        objectName: "stockCountState"
        folderId: page.folderId
        onScanDone: if (!codeField.activeFocus && !qtyField.activeFocus) page.focusCode()
        onPhaseChanged: if (count.phase === "count") page.focusCode()
    }

    // A scan lands in the code field wherever the focus is on the page (the Qty field
    // included); a code typed by hand still goes in with the field's Return.
    ScanCatcher {
        objectName: "countScanCatcher"
        enabled: count.phase === "count" && (page.StackView.status === StackView.Active || page.StackView.view === null)
        field: codeField
        takeFrom: [qtyField]
        onScanned: (code) => {
            codeField.text = code
            codeField.selectAll()
            codeField.forceActiveFocus()
            count.submit(code)
        }
    }

    function focusCode() {
        Qt.callLater(() => codeField.forceActiveFocus())
    }

    component Cell: Label {
        textFormat: Text.PlainText
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignRight
        Layout.preferredWidth: 84
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.spaceM
        spacing: Theme.spaceM

        MessageTexts {
            objectName: "countTexts"
            Layout.fillWidth: true
            errorText: count.errorText
        }

        // ---- What to count
        ColumnLayout {
            visible: count.phase === "scope"
            Layout.fillWidth: true
            Layout.maximumWidth: Theme.formWidth
            spacing: Theme.spaceM
            Label {
                Layout.fillWidth: true
                text: "Count a folder with its subfolders, or the whole inventory. Stock on hand stays hidden until the review."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.onSurfaceVariant
            }
            AppComboBox {
                id: scopeBox
                objectName: "countScope"
                Layout.fillWidth: true
                model: count.scopeChoices
                textRole: "label"
                valueRole: "id"
                enabled: !count.busy
                // The folder the screen opened with, once the folders are known; a choice the
                // user made stays.
                property bool chosen: false
                onActivated: chosen = true
                Component.onCompleted: Qt.callLater(syncChoice)
                onModelChanged: if (!chosen) Qt.callLater(syncChoice)
                function syncChoice() {
                    const wanted = count.folderId === null || count.folderId === undefined ? "" : String(count.folderId)
                    const at = (model || []).findIndex(c => c.id === wanted)
                    currentIndex = Math.max(0, at)
                }
            }
            BusyButton {
                objectName: "countStart"
                label: "Start counting"
                busy: count.busy
                onClicked: count.startCount(scopeBox.currentValue === undefined ? "" : scopeBox.currentValue)
            }
        }

        // ---- Counting and review share the heading
        RowLayout {
            visible: count.phase !== "scope"
            Layout.fillWidth: true
            Label {
                objectName: "countScopeName"
                Layout.fillWidth: true
                text: count.scopeName
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.textHeadlineSmall
                font.weight: Font.Bold
            }
            Label {
                objectName: "countLive"
                visible: count.liveText !== ""
                text: count.liveText
                textFormat: Text.PlainText
                color: Theme.onSurfaceVariant
                font.pixelSize: Theme.textLabel
            }
        }

        RowLayout {
            visible: count.phase === "count"
            Layout.fillWidth: true
            spacing: Theme.spaceS
            AppTextField {
                id: qtyField
                objectName: "countQty"
                Layout.preferredWidth: 90
                label: "Qty"
                inputMethodHints: Qt.ImhDigitsOnly
                maximumLength: 10
                text: count.quantityText
                onTextEdited: count.quantityText = text
                onAccepted: page.focusCode()
            }
            AppTextField {
                id: codeField
                objectName: "countCode"
                Layout.fillWidth: true
                label: "Scan or type a code (SKU or name), then Return"
                // Never disabled: scans arriving while one is answered wait in line. The code
                // stays, selected at once, so the next scan (which may come before this one is
                // answered) replaces it instead of running into it.
                onAccepted: {
                    count.submit(text)
                    selectAll()
                }
                // Back in the field (a click, the Qty field's Return): what it holds is selected,
                // so the next scan replaces it wherever the click put the cursor.
                onActiveFocusChanged: if (activeFocus) Qt.callLater(() => codeField.selectAll())
            }
        }

        Rectangle {
            objectName: "countMessageBox"
            visible: count.message !== ""
            Layout.fillWidth: true
            implicitHeight: messageLabel.implicitHeight + 2 * Theme.spaceS
            radius: 12
            color: count.messageIsError ? Theme.errorContainer : Theme.primaryContainer
            Label {
                id: messageLabel
                objectName: "countMessage"
                anchors.fill: parent
                anchors.margins: Theme.spaceS
                text: count.message
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.weight: Font.DemiBold
                color: count.messageIsError ? Theme.onErrorContainer : Theme.onPrimaryContainer
            }
        }

        // Counting: the answers to the last scans, below the newest.
        Column {
            objectName: "countRecent"
            visible: count.phase === "count" && count.recentScans.length > 1
            Layout.fillWidth: true
            spacing: 2
            Repeater {
                model: KeyedListModel { keyRole: "key"; rows: count.recentScans.slice(1) }
                delegate: Label {
                    required property var row
                    width: parent ? parent.width : 0
                    text: row.text
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: Theme.textLabel
                    color: row.error ? Theme.error : Theme.onSurfaceVariant
                }
            }
        }


        RowLayout {
            visible: count.phase === "count"
            Layout.fillWidth: true
            spacing: Theme.spaceS
            Label {
                objectName: "countLineCount"
                Layout.fillWidth: true
                text: (count.lineCount === 1 ? "1 item counted" : count.lineCount + " items counted")
                      + (count.pendingScans > 0 ? " \u00b7 " + count.pendingScans + " waiting" : "")
                textFormat: Text.PlainText
                font.pixelSize: Theme.textTitle
                font.weight: Font.DemiBold
            }
            OutlinedButton {
                objectName: "countDiscard"
                text: "Discard"
                iconName: "delete"
                enabled: !count.busy
                onClicked: count.discard()
            }
            BusyButton {
                objectName: "countReview"
                label: "Review"
                busy: count.busy
                enabled: !count.busy && count.lineCount > 0
                onClicked: count.openReview()
            }
        }

        ListView {
            objectName: "countLines"
            visible: count.phase === "count"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: Theme.spaceXs
            ScrollBar.vertical: ScrollBar {}
            model: KeyedListModel { keyRole: "itemId"; rows: count.lines }
            delegate: RowLayout {
                required property var row
                objectName: "countLine_" + row.itemId
                width: ListView.view.width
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
                        visible: row.sku !== ""
                        text: "SKU " + row.sku
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: Theme.textLabel
                        color: Theme.onSurfaceVariant
                    }
                }
                AppTextField {
                    objectName: "countLineQty"
                    Layout.preferredWidth: 110
                    label: "Counted"
                    text: String(row.counted)
                    maximumLength: 14
                    enabled: !count.busy
                    onAccepted: count.setCounted(row.itemId, text)
                }
                IconButton {
                    objectName: "countLineRemove"
                    iconName: "close"
                    label: "Not counted"
                    enabled: !count.busy
                    onClicked: count.removeLine(row.itemId)
                }
            }
        }

        // ---- Review and the applied report
        ColumnLayout {
            visible: count.phase === "review" || count.phase === "applied"
            Layout.fillWidth: true
            spacing: Theme.spaceS
            Label {
                objectName: "countSummary"
                Layout.fillWidth: true
                text: count.summaryText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.weight: Font.DemiBold
            }
            Label {
                objectName: "countChangedNote"
                Layout.fillWidth: true
                visible: count.phase === "review" && count.changedCount > 0
                text: count.changedCount + " counted items changed since they were counted (marked below). Applying asks before it overwrites them."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.error
            }
            RowLayout {
                visible: count.phase === "review"
                Layout.fillWidth: true
                spacing: Theme.spaceS
                Label {
                    text: "Items not counted:"
                    textFormat: Text.PlainText
                }
                RadioButton {
                    objectName: "countLeave"
                    text: "Leave as they are"
                    checked: !count.zeroUncounted
                    enabled: !count.busy
                    onToggled: if (checked) count.zeroUncounted = false
                }
                RadioButton {
                    objectName: "countZero"
                    text: "Count as 0"
                    checked: count.zeroUncounted
                    enabled: !count.busy
                    onToggled: if (checked) count.zeroUncounted = true
                }
            }
            Flow {
                Layout.fillWidth: true
                spacing: Theme.spaceS
                OutlinedButton {
                    objectName: "countBack"
                    visible: count.phase === "review"
                    text: "Back to counting"
                    iconName: "arrow_back"
                    enabled: !count.busy
                    onClicked: count.backToCount()
                }
                BusyButton {
                    objectName: "countApply"
                    visible: count.phase === "review"
                    label: "Apply"
                    busy: count.busy
                    onClicked: count.apply()
                }
                OutlinedButton {
                    objectName: "countPdf"
                    text: "Variance PDF"
                    iconName: "print"
                    enabled: !count.busy
                    onClicked: count.printReport()
                }
                OutlinedButton {
                    objectName: "countSavePdf"
                    text: "Save PDF\u2026"
                    iconName: "picture_as_pdf"
                    enabled: !count.busy
                    onClicked: count.saveReport()
                }
                OutlinedButton {
                    objectName: "countCsv"
                    text: "Save CSV\u2026"
                    iconName: "download"
                    enabled: !count.busy
                    onClicked: count.saveCsv()
                }
                FilledButton {
                    objectName: "countDone"
                    visible: count.phase === "applied"
                    text: "Done"
                    enabled: !count.busy
                    onClicked: count.done()
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.spaceS
                Label {
                    Layout.fillWidth: true
                    text: "Item"
                    textFormat: Text.PlainText
                    font.weight: Font.DemiBold
                }
                Cell { text: "Expected"; font.weight: Font.DemiBold }
                Cell { text: "Counted"; font.weight: Font.DemiBold }
                Cell { text: "Difference"; font.weight: Font.DemiBold }
                Cell { text: "Value"; font.weight: Font.DemiBold; Layout.preferredWidth: 110 }
                Item { Layout.preferredWidth: 72 }
            }
        }

        ListView {
            objectName: "countReviewList"
            visible: count.phase === "review" || count.phase === "applied"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            ScrollBar.vertical: ScrollBar {}
            model: KeyedListModel { keyRole: "itemId"; rows: count.reviewRows.concat(count.uncountedRows) }
            delegate: ColumnLayout {
                id: reviewRow
                required property var row
                objectName: "countRow_" + row.itemId
                width: ListView.view.width
                spacing: 0
                RowLayout {
                    Layout.fillWidth: true
                    spacing: Theme.spaceS
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Label {
                            Layout.fillWidth: true
                            text: reviewRow.row.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: reviewRow.row.changed ? Theme.error : Theme.onSurface
                        }
                        Label {
                            Layout.fillWidth: true
                            visible: text !== ""
                            text: reviewRow.row.kind === "uncounted" ? (reviewRow.row.sku !== "" ? "SKU " + reviewRow.row.sku + " \u00b7 " : "") + "not counted"
                                                                   : (reviewRow.row.note !== "" ? reviewRow.row.note : (reviewRow.row.sku !== "" ? "SKU " + reviewRow.row.sku : ""))
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: Theme.textLabel
                            color: reviewRow.row.changed ? Theme.error : Theme.onSurfaceVariant
                        }
                    }
                    Cell { objectName: "countExpected"; text: String(reviewRow.row.expected) }
                    Cell {
                        objectName: "countCounted"
                        text: reviewRow.row.kind === "uncounted" ? (count.zeroUncounted ? "0" : "\u2014") : String(reviewRow.row.counted)
                    }
                    Cell {
                        objectName: "countDifference"
                        text: reviewRow.row.kind === "uncounted" ? (count.zeroUncounted && reviewRow.row.expected !== 0 ? String(-reviewRow.row.expected) : "\u2014") : reviewRow.row.differenceText
                        color: reviewRow.row.kind === "line" && reviewRow.row.difference !== 0 ? Theme.error : Theme.onSurface
                    }
                    Cell { objectName: "countValue"; text: reviewRow.row.valueText; Layout.preferredWidth: 110 }
                    Item {
                        Layout.preferredWidth: 72
                        implicitHeight: countButton.implicitHeight
                        TextButton {
                            id: countButton
                            objectName: "countItem"
                            visible: count.phase === "review" && reviewRow.row.kind === "uncounted"
                            text: "Count"
                            enabled: !count.busy
                            onClicked: count.countItem(reviewRow.row.itemId)
                        }
                    }
                }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 1
                    color: Theme.outlineVariant
                }
            }
        }

        Item {
            visible: count.phase === "scope"
            Layout.fillHeight: true
        }
    }
}
