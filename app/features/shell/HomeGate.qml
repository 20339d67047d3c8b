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
        // Until the memberships answer, only a progress ring: a user with inventories never
        // has the first-run page built (nor glimpses it) on the way to their inventory. The ring
        // waits a moment, so an answer that comes quickly goes straight to its page.
        sourceComponent: gate.hasInventory ? inventoryPage
                         : progressDue.shown && gate.deciding ? decidingPage : null
    }
    // The first-run page is loaded by file, only when it shows: a user with inventories never
    // loads its types.
    Loader {
        anchors.fill: parent
        active: !gate.hasInventory && !gate.deciding
        source: active ? "../../features/orgs/NoInventoryHome.qml" : ""
    }
    Timer {
        id: progressDue
        property bool shown: false
        interval: 150
        running: gate.deciding && !shown
        onTriggered: shown = true
    }

    Component {
        id: decidingPage
        Page {
            objectName: "homeGateDeciding"
            header: AppBar {
                title: "Corvane"
                leading: ShellLeading {}
            }
            BusyIndicator {
                anchors.centerIn: parent
                running: true
            }
        }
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
