import QtQuick
import QtQuick.Controls
import Corvane

// The inventories drawer of narrow windows; choosing anything in it closes it.
Drawer {
    id: drawer
    objectName: "inventoryDrawer"
    width: Math.min(320, parent ? parent.width * 0.85 : 320)
    height: parent ? parent.height : 0
    InventorySidebar {
        anchors.fill: parent
        onNavigate: drawer.close()
    }
}
