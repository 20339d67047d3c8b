import QtQuick
import QtQuick.Controls

// A menu that is built the first time it opens and kept afterwards: a screen with a menu on
// every card pays for none of them until one is used. Place it inside the control the menu
// belongs to; positions in `menu` are relative to that control, as for a Menu declared there.
//   IconButton { onClicked: actions.open(); LazyMenu { id: actions; menu: Menu { ... } } }
Item {
    id: holder
    // The menu to build, declared inline (a Component).
    property Component menu
    // The built menu, null until it first opens.
    readonly property Menu item: built
    property Menu built: null

    anchors.fill: parent

    function open() {
        if (!built && menu)
            built = menu.createObject(holder)
        if (built)
            built.open()
    }
    function close() {
        if (built)
            built.close()
    }
}
