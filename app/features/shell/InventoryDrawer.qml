import QtQuick
import QtQuick.Controls
import Corvane

// The inventories drawer of narrow windows; choosing anything in it closes it. The shell
// loads this file only once a narrow window needs the drawer, so a wide window never loads
// the drawer's types. The popup needs an item to sit in: this one, holding it as `drawer`.
Item {
    readonly property alias drawer: drawer

    Drawer {
        id: drawer
        objectName: "inventoryDrawer"
        // The sidebar exists only while the drawer can be opened.
        property bool live: true

        width: Math.min(320, parent ? parent.width * 0.85 : 320)
        height: parent ? parent.height : 0
        padding: 0
        // Material's own dim is light grey over a dark page.
        Overlay.modal: Rectangle { color: Theme.modalScrim }

        Loader {
            objectName: "drawerSidebar"
            anchors.fill: parent
            active: drawer.live
            sourceComponent: InventorySidebar {
                onNavigate: drawer.close()
            }
        }
    }
}
