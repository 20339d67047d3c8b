import QtQuick
import QtQuick.Controls
import Corvane

// The one frame around the routed page area. On a wide window, while the top page is a shell
// page, the inventory sidebar sits in a 280-wide column beside it behind a 1-px divider; on a
// narrow window the page stands alone and the sidebar lives in a drawer the pages' title bars
// open. Framing the whole page stack (not each page) keeps the sidebar's scroll position and
// keeps it still while pages slide in and out.
Item {
    id: shell
    objectName: "appShell"

    // The page area: the routed pages go here.
    default property alias content: pageArea.data

    // Whether the top page is a shell route (the sign-in pages are not).
    property bool shellPage: {
        const pages = AppRouter ? AppRouter.pages : []
        return pages.length > 0 && pages[pages.length - 1].shell === true
    }
    readonly property bool wide: Window.window ? Window.width >= Shell.wideWidth : false
    readonly property bool sidebarShown: wide && shellPage
    readonly property bool drawerEnabled: !wide && shellPage

    function openDrawer() {
        if (drawerEnabled && drawerHolder.item)
            drawerHolder.item.drawer.open()
    }
    Component.onCompleted: Shell.appShell = shell
    Component.onDestruction: {
        if (Shell.appShell === shell)
            Shell.appShell = null
        NoticeArea.pageLeft = 0
        NoticeArea.pageWidth = -1
    }

    // Notices sit at the bottom of the page area, not over the sidebar.
    Binding {
        target: NoticeArea
        property: "pageLeft"
        value: pageArea.x + shell.mapToItem(null, 0, 0).x
    }
    Binding {
        target: NoticeArea
        property: "pageWidth"
        value: pageArea.width
    }

    Loader {
        id: sidebar
        objectName: "shellSidebar"
        active: shell.sidebarShown
        visible: active
        width: Shell.sidebarWidth
        height: shell.height
        sourceComponent: InventorySidebar {}
    }
    Rectangle {
        objectName: "shellDivider"
        visible: shell.sidebarShown
        x: Shell.sidebarWidth
        width: 1
        height: shell.height
        color: Theme.outlineVariant
    }
    Item {
        id: pageArea
        objectName: "shellPageArea"
        x: shell.sidebarShown ? Shell.sidebarWidth + 1 : 0
        width: shell.width - x
        height: shell.height
    }

    // The drawer exists only while it can open (a narrow window on a shell page): a wide
    // window never builds it (nor loads its types), and turning wide closes it with it.
    Loader {
        id: drawerHolder
        anchors.fill: parent
        active: shell.drawerEnabled
        source: active ? "InventoryDrawer.qml" : ""
    }
}
