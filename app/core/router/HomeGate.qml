import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// "/home" for a signed-in user: the first-run home until an inventory is current, then the
// inventory's page.
Page {
    id: page
    objectName: "homeGate"

    HomeGateState { id: gate; objectName: "homeGateState" }

    Loader {
        id: content
        anchors.fill: parent
        sourceComponent: gate.hasInventory ? inventoryPage : firstRunPage
    }

    Component {
        id: firstRunPage
        NoInventoryHome {}
    }

    // Stands in for the catalog home until it exists: the inventory's name and the ways out.
    Component {
        id: inventoryPage
        Page {
            objectName: "inventoryHome"
            header: AppBar {
                title: gate.inventoryName
                leading: ShellLeading {}
                actions: [
                    HistoryNavButtons {},
                    ToolButton {
                        objectName: "homeChangePassword"
                        text: "Change password"
                        onClicked: gate.push("/settings/password")
                    },
                    ToolButton {
                        objectName: "homeSignOut"
                        text: "Sign out"
                        onClicked: gate.signOut()
                    }
                ]
            }

            ColumnLayout {
                anchors.centerIn: parent
                width: Math.min(420, page.width - 32)
                spacing: 8
                Label {
                    objectName: "homeInventoryName"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: gate.inventoryName
                    font.pixelSize: 24
                }
                Label {
                    objectName: "homeSignedInAs"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: gate.userEmail
                    color: Theme.onSurfaceVariant
                }
            }
        }
    }
}
