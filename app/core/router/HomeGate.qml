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
                width: Math.min(Theme.formWidth, page.width - 32)
                spacing: 8
                Label {
                    objectName: "homeInventoryName"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: gate.inventoryName
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.textHeadlineSmall
                }
                Label {
                    objectName: "homeSignedInAs"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: gate.userEmail
                    textFormat: Text.PlainText
                    color: Theme.onSurfaceVariant
                }
            }
        }
    }
}
