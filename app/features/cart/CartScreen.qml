import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Corvane

// The stock transfer list of the selected inventory: destination, job or reference, a folder
// per line, and "Transfer now". The rules live in CartScreenState.
ScreenPage {
    id: page
    objectName: "cartScreen"
    title: "Stock transfer"

    CartScreenState {
        id: cart
        objectName: "cartState"
    }

    // A chooser over [{id, label}] showing the entry whose id is `currentId`.
    component Chooser: AppComboBox {
        id: box
        property string currentId: ""
        signal picked(string id)
        textRole: "label"
        valueRole: "id"
        currentIndex: (model || []).findIndex(c => c.id === currentId)
        onActivated: (index) => {
            box.picked(model[index].id)
            currentIndex = Qt.binding(() => (box.model || []).findIndex(c => c.id === box.currentId))
        }
    }
    component FieldLabel: Label {
        textFormat: Text.PlainText
        font.pixelSize: Theme.textLabel
        color: Theme.onSurfaceVariant
    }
    component Helper: Label {
        Layout.fillWidth: true
        Layout.leftMargin: 12
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.textLabel
        color: Theme.onSurfaceVariant
    }

    actions: [
        TextButton {
            objectName: "cartClear"
            visible: cart.lineCount > 0
            enabled: !cart.committing && !cart.busy
            text: "Clear list"
            onClicked: cart.clearList()
        },
        IconButton {
            objectName: "cartRefresh"
            iconName: "refresh"
            label: "Refresh"
            onClicked: cart.refresh()
        }
    ]

    BusyIndicator {
        objectName: "cartLoading"
        anchors.centerIn: parent
        running: visible
        visible: cart.cartLoading && cart.lineCount === 0
    }

    Flickable {
        id: scroller
        objectName: "cartList"
        anchors.fill: parent
        visible: !(cart.cartLoading && cart.lineCount === 0)
        contentHeight: column.implicitHeight + 2 * Theme.spaceL
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: Math.max(Theme.spaceM, (scroller.width - width) / 2)
            y: Theme.spaceL
            width: Math.min(scroller.width - 2 * Theme.spaceM, 720)
            spacing: Theme.spaceS

            Label {
                objectName: "cartInventoryName"
                Layout.fillWidth: true
                text: cart.inventoryName
                textFormat: Text.PlainText
                font.pixelSize: Theme.textTitleLarge
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
            Label {
                Layout.fillWidth: true
                text: "Build a list of items to move to another inventory. Stock only leaves when you tap Transfer now. Matching SKUs at the destination are combined."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.onSurfaceVariant
            }

            PendingCartNote { Layout.fillWidth: true }

            EmptyStateCard {
                objectName: "cartEmpty"
                visible: cart.lineCount === 0
                Layout.fillWidth: true
                Layout.topMargin: Theme.spaceM
                iconName: "swap_horiz"
                title: "Nothing to transfer yet"
                text: "Use \u201cAdd to transfer\u201d on items in the inventory list."
                primaryLabel: "Back to inventory"
                primaryIcon: "inventory_2"
                onPrimaryTriggered: cart.go("/home")
            }

            ColumnLayout {
                visible: cart.lineCount > 0
                Layout.fillWidth: true
                spacing: Theme.spaceS

                Label {
                    Layout.topMargin: Theme.spaceM
                    text: "Transfer details"
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.textTitle
                    font.weight: Font.DemiBold
                }

                // The job section.
                ProgressBar {
                    objectName: "cartJobsLoading"
                    visible: cart.jobsStatus === "loading"
                    Layout.fillWidth: true
                    indeterminate: true
                }
                Label {
                    objectName: "cartJobsError"
                    visible: cart.jobsStatus === "error"
                    Layout.fillWidth: true
                    text: "Could not load jobs: " + cart.jobsError + "\nYou can still enter a transfer reference below."
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.error
                    font.pixelSize: 13
                }
                FieldLabel {
                    visible: cart.jobsStatus === "loaded"
                    text: "Link to job (optional)"
                }
                Chooser {
                    objectName: "cartJob"
                    visible: cart.jobsStatus === "loaded"
                    Layout.fillWidth: true
                    enabled: !cart.committing
                    Accessible.name: "Link to job (optional)"
                    model: cart.jobChoices
                    currentId: cart.shownJobId
                    onPicked: (id) => cart.chooseJob(id)
                }
                Helper {
                    visible: cart.jobsStatus === "loaded"
                    maximumLineCount: 3
                    text: "Only records materials when you pick an open job. Multiple crews can use different jobs."
                }
                AppTextField {
                    id: referenceField
                    objectName: "cartReference"
                    visible: cart.jobsStatus !== "loading" && cart.referenceVisible
                    Layout.fillWidth: true
                    Layout.topMargin: Theme.spaceXs
                    label: "Transfer reference *"
                    placeholderText: activeFocus && text === "" ? "e.g. Restock truck \u00b7 weekly load"
                                                                : (floating ? "" : label)
                    enabled: !cart.committing
                    text: cart.referenceText
                    onTextEdited: cart.referenceText = text
                }
                Helper {
                    visible: referenceField.visible
                    text: "Required when not linking a job \u2014 saved on the receipt"
                }
                Label {
                    objectName: "cartJobNote"
                    visible: cart.jobsStatus === "loaded" && !cart.referenceVisible
                    Layout.fillWidth: true
                    text: cart.jobNoteText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.onSurfaceVariant
                }

                // The destination.
                Label {
                    objectName: "cartNoDestination"
                    visible: cart.destinations.length === 0
                    Layout.fillWidth: true
                    Layout.topMargin: Theme.spaceS
                    text: "You need access to another inventory to transfer."
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                }
                FieldLabel {
                    visible: cart.destinations.length > 0
                    Layout.topMargin: Theme.spaceS
                    text: "Destination inventory *"
                }
                Chooser {
                    objectName: "cartDestination"
                    visible: cart.destinations.length > 0
                    Layout.fillWidth: true
                    enabled: !cart.committing
                    Accessible.name: "Destination inventory"
                    model: cart.destinations
                    currentId: cart.destinationId
                    onPicked: (id) => cart.chooseDestination(id)
                }
                Helper {
                    visible: cart.destinations.length > 0
                    maximumLineCount: 2
                    text: "Remembers last pick on this device. Then set folder per item below"
                }
                ProgressBar {
                    objectName: "cartFoldersLoading"
                    visible: cart.loadingFolders
                    Layout.fillWidth: true
                    indeterminate: true
                }

                Label {
                    objectName: "cartItemsHeading"
                    Layout.topMargin: Theme.spaceM
                    Layout.fillWidth: true
                    text: "Items to transfer (" + cart.lineCount + (cart.lineCount === 1 ? " line \u00b7 " : " lines \u00b7 ")
                          + cart.itemCount + (cart.itemCount === 1 ? " unit)" : " units)")
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.textTitle
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                }
                Repeater {
                    model: KeyedListModel { keyRole: "itemId"; rows: cart.lines }
                    delegate: CartLineCard {
                        Layout.fillWidth: true
                        screen: cart
                        canPickFolders: cart.canPickFolders
                        folderChoices: cart.folderChoices
                        cardEnabled: !cart.committing
                    }
                }
                Label {
                    Layout.fillWidth: true
                    text: "Tip: change quantity, then tap away or press Enter to save. Set destination folder per item after choosing inventory."
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.textLabel
                    color: Theme.onSurfaceVariant
                }
                Label {
                    objectName: "cartMessage"
                    visible: cart.message !== ""
                    Layout.fillWidth: true
                    text: cart.message
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.error
                }
                Label {
                    objectName: "cartError"
                    visible: cart.cartError !== ""
                    Layout.fillWidth: true
                    text: cart.cartError
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.error
                }
                FilledButton {
                    objectName: "cartTransferNow"
                    Layout.fillWidth: true
                    Layout.topMargin: Theme.spaceS
                    iconName: cart.committing ? "" : "local_shipping"
                    text: cart.committing ? "Transferring\u2026" : "Transfer now"
                    enabled: cart.transferEnabled && !cart.busy
                    onClicked: cart.commit()
                    BusyIndicator {
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.left: parent.left
                        anchors.leftMargin: Theme.spaceM
                        width: 24
                        height: 24
                        running: cart.committing
                        visible: cart.committing
                    }
                }
            }
        }
    }
}
