import QtQuick
import QtQuick.Controls
import Corvane

// Every inventory of the user with its folder tree and items.
Pane {
    id: sidebar
    objectName: "inventorySidebar"
    // Emitted after any choice that leads to a page (the drawer closes on it).
    signal navigate()
}
