import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// One job: its details, the three exports, field purchases, editing, closing or reopening,
// and its material lines. Pushed by the jobs list with the job's id and the job as listed.
ScreenPage {
    id: page
    objectName: "jobDetailScreen"
    property string jobId: ""
    property var job
    title: detail.name
    readonly property alias screenState: detail

    JobDetailScreenState {
        id: detail
        objectName: "jobDetailState"
        job: page.job
        jobId: page.jobId
    }

    component Entry: MenuItem {
        property string value
        height: visible ? implicitHeight : 0
        onTriggered: detail.menu(value)
    }

    actions: [
        IconButton {
            objectName: "jobDetailMenu"
            iconName: "more_vert"
            label: "Job actions"
            enabled: !detail.busy
            onClicked: menu.open()
            AppMenu {
                id: menu
                objectName: "jobDetailMenuPopup"
                y: parent.height
                Entry { objectName: "jobMenuEdit"; value: "edit"; text: "Edit details" }
                Entry { objectName: "jobMenuCsv"; value: "csv"; text: "Export materials CSV" }
                Entry { objectName: "jobMenuQb"; value: "qb"; text: "Export QuickBooks CSV" }
                Entry { objectName: "jobMenuPdf"; value: "pdf"; text: "Export materials PDF" }
                Entry { objectName: "jobMenuSavePdf"; value: "pdf_save"; text: "Save materials PDF…" }
                Entry { objectName: "jobMenuClose"; value: "close"; text: "Close job"; visible: detail.isOpen }
                Entry { objectName: "jobMenuReopen"; value: "reopen"; text: "Reopen job"; visible: !detail.isOpen }
            }
        }
    ]

    // One list: the job's details as its header, then the material lines, made as they
    // scroll into view (a job may hold thousands).
    ListView {
        id: flick
        objectName: "jobMaterialsList"
        anchors.fill: parent
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        readonly property real columnWidth: Math.min(width - 2 * Theme.spaceL, 840)
        readonly property real columnX: Math.max(Theme.spaceL, (width - columnWidth) / 2)
        spacing: Theme.spaceM
        cacheBuffer: 600

        model: KeyedListModel { keyRole: "id"; rows: detail.materials }
        delegate: MaterialCard {
            x: flick.columnX
            width: flick.columnWidth
            busy: detail.busy
            onRemove: detail.removeMaterial(row.id)
        }
        // Room under the last line for the field-purchase button.
        footer: Item { width: flick.width; height: 80 + Theme.spaceL }

        header: Item {
            width: flick.width
            height: column.implicitHeight + Theme.spaceL + Theme.spaceM
            ColumnLayout {
                id: column
                width: flick.columnWidth
                x: flick.columnX
                y: Theme.spaceL
                spacing: Theme.spaceM

                AppCard {
                    Layout.fillWidth: true
                    padding: Theme.spaceL
                    ColumnLayout {
                        anchors.fill: parent
                        spacing: Theme.spaceS
                        Repeater {
                            model: detail.details
                            delegate: ColumnLayout {
                                required property var modelData
                                Layout.fillWidth: true
                                spacing: 0
                                Label {
                                    text: modelData.label
                                    textFormat: Text.PlainText
                                    font.pixelSize: Theme.textLabel
                                    color: Theme.onSurfaceVariant
                                }
                                Label {
                                    objectName: "jobDetail" + modelData.label
                                    Layout.fillWidth: true
                                    text: modelData.text
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                }
                            }
                        }
                        Label {
                            objectName: "jobDetailStatus"
                            Layout.fillWidth: true
                            text: detail.statusText
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: Theme.onSurfaceVariant
                        }
                    }
                }

                Flow {
                    Layout.fillWidth: true
                    spacing: Theme.spaceS
                    OutlinedButton {
                        objectName: "jobExportCsv"
                        iconName: "table_view"
                        text: "CSV"
                        enabled: !detail.busy
                        onClicked: detail.menu("csv")
                    }
                    OutlinedButton {
                        objectName: "jobExportQb"
                        iconName: "receipt_long"
                        text: "QB CSV"
                        enabled: !detail.busy
                        onClicked: detail.menu("qb")
                    }
                    OutlinedButton {
                        objectName: "jobExportPdf"
                        iconName: "picture_as_pdf"
                        text: "PDF"
                        enabled: !detail.busy
                        onClicked: detail.menu("pdf")
                    }
                    OutlinedButton {
                        objectName: "jobSavePdf"
                        iconName: "save_alt"
                        text: "Save PDF…"
                        enabled: !detail.busy
                        onClicked: detail.menu("pdf_save")
                    }
                    OutlinedButton {
                        objectName: "jobEdit"
                        visible: detail.isOpen
                        iconName: "edit"
                        text: "Edit"
                        enabled: !detail.busy
                        onClicked: detail.edit()
                    }
                }

                Label {
                    Layout.topMargin: Theme.spaceS
                    text: "Materials"
                    font.pixelSize: Theme.textTitleMedium
                    font.weight: Font.DemiBold
                }
                Label {
                    Layout.fillWidth: true
                    text: "From inventory (remove/transfer) or field purchase (store run, special order)."
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.onSurfaceVariant
                }
                Label {
                    objectName: "materialsTotal"
                    Layout.fillWidth: true
                    visible: detail.totalText !== ""
                    text: detail.totalText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.weight: Font.DemiBold
                }
                BusyIndicator {
                    objectName: "materialsLoading"
                    Layout.alignment: Qt.AlignHCenter
                    visible: detail.materialsLoading
                    running: visible
                }
                Label {
                    objectName: "materialsError"
                    Layout.fillWidth: true
                    visible: !detail.materialsLoading && detail.materialsError !== ""
                    text: detail.materialsError
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.error
                }
                Label {
                    objectName: "materialsEmpty"
                    Layout.fillWidth: true
                    visible: !detail.materialsLoading && detail.materialsError === "" && detail.materials.length === 0
                    text: detail.materialsEmptyText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.onSurfaceVariant
                }
            }
        }
    }

    ExtendedFab {
        objectName: "jobFieldPurchase"
        visible: detail.isOpen
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: Theme.spaceL
        text: "Field purchase"
        iconName: "shopping_cart"
        enabled: !detail.busy
        onClicked: detail.fieldPurchase()
    }
}
