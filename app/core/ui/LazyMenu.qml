import QtQuick

// A menu that is built the first time it opens and kept afterwards: a screen with a menu on
// every card pays for none of them until one is used. Place it inside the control the menu
// belongs to; positions in `menu` are relative to that control, as for a Menu declared there.
//   IconButton { onClicked: actions.open(); LazyMenu { id: actions; menu: Menu { ... } } }
// A menu in a file of its own (`source`, given `properties`) also loads its types only then:
//   LazyMenu { source: Qt.resolvedUrl("PageMenu.qml"); properties: ({page: page}) }
Item {
    id: holder
    // The menu to build, declared inline (a Component).
    property Component menu
    // Or the file the menu is in, and the properties it is made with.
    property url source
    property var properties: ({})
    // The built menu, null until it first opens. Typed loosely so that using a lazy menu does
    // not load the menu types before one is built.
    readonly property QtObject item: built
    property QtObject built: null

    anchors.fill: parent

    function build() {
        if (menu)
            return menu.createObject(holder)
        if (source.toString() === "")
            return null
        const file = Qt.createComponent(source)
        if (file.status !== Component.Ready) {
            console.warn("A menu could not be made:", file.errorString())
            return null
        }
        return file.createObject(holder, properties)
    }
    function open() {
        if (!built)
            built = build()
        if (built)
            built.open()
    }
    function close() {
        if (built)
            built.close()
    }
}
