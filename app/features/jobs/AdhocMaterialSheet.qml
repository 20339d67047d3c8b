import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Corvane

// A field purchase: material bought outside the inventory, recorded on an open job. Opened by
// name with args {fixedJobId, initialSku, initialName}; answers true when a line was saved.
// While a save runs everything is disabled and the sheet stays open.
BottomSheet {
    id: sheet
    objectName: "adhocMaterialSheet"

    AdhocMaterialSheetState {
        id: adhoc
        objectName: "adhocState"
        fixedJobId: sheet.args.fixedJobId || ""
        sku: sheet.args.initialSku || ""
        name: sheet.args.initialName || ""
        onSaved: sheet.done(true)
    }

    closePolicy: adhoc.busy ? Popup.NoAutoClose : (Popup.CloseOnEscape | Popup.CloseOnPressOutside)
    interactive: !adhoc.busy
    onOpened: {
        if ((sheet.args.initialName || "").trim() === "")
            nameField.forceActiveFocus()
    }
    onAboutToHide: if (answer === undefined) answer = false
    onClosed: adhoc.closed()

    contentItem: Flickable {
        implicitHeight: column.implicitHeight + 44
        contentHeight: column.implicitHeight + 44
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: Math.min(parent.width - 48, 560)
            x: Math.max(24, (parent.width - width) / 2)
            y: 20
            spacing: Theme.spaceS

            Label {
                text: "Field purchase"
                textFormat: Text.PlainText
                font.pixelSize: Theme.textTitleLarge
            }
            Label {
                Layout.fillWidth: true
                text: "Does not create a catalog item — only attaches to the job. Scan the product barcode to fill SKU without typing."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.onSurfaceVariant
            }
            Button {
                id: scanButton
                objectName: "adhocScan"
                Material.background: Theme.secondaryContainer
                font.capitalization: Font.MixedCase
                text: "Scan / enter barcode"
                enabled: !adhoc.busy
                onClicked: adhoc.scan()
                contentItem: IconLabel {
                    iconName: "qr_code_scanner"
                    text: scanButton.text
                    font: scanButton.font
                    color: scanButton.enabled ? Theme.onSecondaryContainer : Theme.outline
                }
            }

            // The job: fixed, or chosen among the open jobs.
            Label {
                objectName: "adhocFixedJob"
                visible: adhoc.fixedJobId !== ""
                Layout.fillWidth: true
                text: adhoc.fixedJobText
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.weight: Font.DemiBold
            }
            ProgressBar {
                objectName: "adhocJobsLoading"
                visible: adhoc.fixedJobId === "" && adhoc.jobsLoading
                Layout.fillWidth: true
                indeterminate: true
            }
            Label {
                objectName: "adhocJobsError"
                visible: adhoc.fixedJobId === "" && !adhoc.jobsLoading && adhoc.jobsError !== ""
                Layout.fillWidth: true
                text: "Could not load jobs: " + adhoc.jobsError
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.error
            }
            Label {
                objectName: "adhocNoJobs"
                visible: adhoc.fixedJobId === "" && !adhoc.jobsLoading && adhoc.jobsError === "" && adhoc.jobs.length === 0
                Layout.fillWidth: true
                text: "No open jobs. Create one under Jobs first."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.error
            }
            ColumnLayout {
                visible: adhoc.fixedJobId === "" && !adhoc.jobsLoading && adhoc.jobsError === "" && adhoc.jobs.length > 0
                Layout.fillWidth: true
                spacing: 2
                Label {
                    text: "Open job *"
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.textLabel
                    color: Theme.onSurfaceVariant
                }
                AppComboBox {
                    id: jobChooser
                    objectName: "adhocJobChooser"
                    Layout.fillWidth: true
                    enabled: !adhoc.busy
                    model: adhoc.jobs
                    textRole: "name"
                    valueRole: "id"
                    displayText: currentIndex < 0 ? "Select job" : currentText
                    currentIndex: {
                        for (let i = 0; i < adhoc.jobs.length; ++i)
                            if (adhoc.jobs[i].id === adhoc.selectedJobId)
                                return i
                        return -1
                    }
                    onActivated: index => adhoc.selectedJobId = adhoc.jobs[index].id
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.spaceXs
                AppTextField {
                    id: skuField
                    objectName: "adhocSku"
                    Layout.fillWidth: true
                    label: "Barcode / SKU"
                    placeholderText: floating ? "Scan or type" : label
                    text: adhoc.sku
                    enabled: !adhoc.busy
                    onTextEdited: adhoc.sku = text
                }
                IconButton {
                    objectName: "adhocSkuScan"
                    iconName: "qr_code_scanner"
                    label: "Scan or enter barcode"
                    enabled: !adhoc.busy
                    onClicked: adhoc.scan()
                }
            }
            Label {
                text: "Filled by scan — not a photo of the code"
                textFormat: Text.PlainText
                font.pixelSize: Theme.textLabel
                color: Theme.onSurfaceVariant
            }
            AppTextField {
                id: nameField
                objectName: "adhocName"
                Layout.fillWidth: true
                label: "Name / description *"
                placeholderText: floating ? "e.g. 3/4\" PVC elbow" : label
                text: adhoc.name
                enabled: !adhoc.busy
                onTextEdited: adhoc.name = text
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.spaceS
                AppTextField {
                    objectName: "adhocQty"
                    Layout.preferredWidth: 120
                    label: "Qty *"
                    placeholderText: label
                    text: adhoc.qty
                    enabled: !adhoc.busy
                    inputMethodHints: Qt.ImhDigitsOnly
                    validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
                    onTextEdited: adhoc.qty = text
                }
                AppTextField {
                    objectName: "adhocPrice"
                    Layout.fillWidth: true
                    label: "Unit price"
                    placeholderText: floating ? "0.00" : label
                    leftPadding: 36
                    text: adhoc.price
                    enabled: !adhoc.busy
                    inputMethodHints: Qt.ImhFormattedNumbersOnly
                    onTextEdited: adhoc.price = text
                    Label {
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.verticalCenterOffset: (parent.topPadding - parent.bottomPadding) / 2
                        text: "$ "
                        color: Theme.onSurfaceVariant
                    }
                }
            }
            AppTextArea {
                objectName: "adhocNote"
                Layout.fillWidth: true
                label: "Note (optional)"
                hint: "e.g. Lowe’s · aisle 4"
                text: adhoc.note
                maxLines: 2
                enabled: !adhoc.busy
                area.onTextChanged: if (area.text !== adhoc.note) adhoc.note = area.text
            }
            OutlinedButton {
                objectName: "adhocPhoto"
                Layout.fillWidth: true
                iconName: adhoc.hasPhoto ? "check_circle" : "receipt_long"
                text: adhoc.hasPhoto ? "Receipt photo attached (tap to replace)" : "Optional: receipt / product photo"
                enabled: !adhoc.busy
                onClicked: adhoc.pickPhoto()
            }
            Rectangle {
                visible: adhoc.hasPhoto
                Layout.preferredHeight: 100
                Layout.preferredWidth: Math.max(100, preview.implicitWidth * 100 / Math.max(1, preview.implicitHeight))
                radius: 8
                clip: true
                color: Theme.surfaceContainerHighest
                Image {
                    id: preview
                    objectName: "adhocPhotoPreview"
                    anchors.fill: parent
                    source: adhoc.photoPreview
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                }
            }
            Label {
                objectName: "adhocError"
                visible: adhoc.errorText !== ""
                Layout.fillWidth: true
                text: adhoc.errorText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.error
            }
            RowLayout {
                objectName: "adhocClosedJobChoice"
                visible: adhoc.closedJobChoice
                Layout.fillWidth: true
                spacing: Theme.spaceS
                OutlinedButton {
                    objectName: "adhocReopenJob"
                    text: "Reopen job"
                    enabled: !adhoc.busy
                    onClicked: adhoc.reopenClosedJob()
                }
                TextButton {
                    objectName: "adhocPickAnotherJob"
                    visible: adhoc.canPickAnotherJob
                    text: "Pick another job"
                    enabled: !adhoc.busy
                    onClicked: adhoc.pickAnotherJob()
                }
            }
            BusyButton {
                objectName: "adhocSave"
                Layout.fillWidth: true
                Layout.topMargin: Theme.spaceS
                label: "Save field purchase"
                busy: adhoc.busy
                enabled: !adhoc.busy
                onClicked: adhoc.save()
            }
            TextButton {
                objectName: "adhocCancel"
                Layout.alignment: Qt.AlignHCenter
                text: "Cancel"
                enabled: !adhoc.busy
                onClicked: sheet.done(false)
            }
        }
    }
}
