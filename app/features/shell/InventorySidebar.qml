import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// Every inventory of the user with its folder tree and items.
Pane {
    id: sidebar
    objectName: "inventorySidebar"
    // Emitted after any choice that leads to a page (the drawer closes on it).
    signal navigate()

    padding: 0

    SidebarState {
        id: sidebarLogic
        onNavigate: sidebar.navigate()
    }
    Watch {
        id: memberships
        provider: "membershipsProvider"
    }

    readonly property var membershipList: memberships.hasValue && memberships.value ? memberships.value : []

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 16
            Layout.bottomMargin: 8
            spacing: 12
            Icon {
                name: "warehouse"
                color: Theme.primary
            }
            Label {
                objectName: "sidebarTitle"
                Layout.fillWidth: true
                text: "Inventories"
                font.pixelSize: Theme.textTitleMedium
                font.bold: true
                elide: Text.ElideRight
            }
        }

        BusyIndicator {
            objectName: "sidebarLoading"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 16
            visible: !memberships.hasError && !memberships.hasValue
            running: visible
        }

        Label {
            objectName: "sidebarError"
            Layout.fillWidth: true
            Layout.margins: 16
            visible: memberships.hasError
            text: memberships.error
            textFormat: Text.PlainText
            color: Theme.error
            wrapMode: Text.Wrap
        }

        // Built only for a user without inventories.
        Loader {
            objectName: "sidebarEmpty"
            Layout.fillWidth: true
            active: !memberships.hasError && memberships.hasValue && sidebar.membershipList.length === 0
            visible: active
            sourceComponent: ColumnLayout {
                spacing: 0
                SidebarRow {
                    objectName: "sidebarNoInventories"
                    Layout.fillWidth: true
                    enabled: false
                    iconName: "inventory_2"
                    text: "No inventories yet"
                    subtitle: "Create one to start tracking stock"
                    bold: true
                }
                SidebarRow {
                    objectName: "sidebarCreateInventoryEmpty"
                    Layout.fillWidth: true
                    iconName: "add"
                    text: "Create inventory"
                    onClicked: sidebarLogic.createInventoryTapped()
                }
            }
        }

        ListView {
            id: sections
            objectName: "sidebarSections"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: !memberships.hasError && sidebar.membershipList.length > 0
            clip: true
            spacing: 8
            leftMargin: 8
            rightMargin: 8
            bottomMargin: 8
            boundsBehavior: Flickable.StopAtBounds
            model: visible ? sidebar.membershipList : []
            ScrollBar.vertical: ScrollBar {}

            delegate: InventorySection {
                required property var modelData
                width: ListView.view ? ListView.view.width - 16 : 0
                membership: modelData
                sidebarState: sidebarLogic
                view: ListView.view
            }

            footer: ColumnLayout {
                width: ListView.view ? ListView.view.width - 16 : 0
                spacing: 0
                Item { implicitHeight: 8 }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 1
                    color: Theme.outlineVariant
                }
                SidebarRow {
                    objectName: "sidebarCreateInventory"
                    Layout.fillWidth: true
                    iconName: "add"
                    text: "Create inventory"
                    onClicked: sidebarLogic.createInventoryTapped()
                }
            }
        }

        // Keeps the header at the top when the list is not shown.
        Item {
            Layout.fillHeight: true
            visible: !sections.visible
        }
    }
}
