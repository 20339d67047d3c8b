import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// "/home" for a signed-in user: the first-run home until an inventory is current, then the
// inventory's home screen.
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

    Component {
        id: inventoryPage
        HomeScreen {
            gateState: gate
            // The gate page stays alive under pushed pages.
            onTop: page.StackView.view ? page.StackView.status === StackView.Active : true
        }
    }
}
