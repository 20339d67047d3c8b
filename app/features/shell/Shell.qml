pragma Singleton
import QtQuick
import Corvane

// The application shell as pages reach it: width classes, the shared back action and the
// drawer of narrow windows (registered by the one AppShell).
QtObject {
    readonly property int wideWidth: 900
    readonly property int sidebarWidth: 280

    // The AppShell framing the page area, once it exists.
    property Item appShell: null

    // True when the window holding `item` is at least 900 wide.
    function isWide(item) {
        return item && item.Window.window ? item.Window.width >= wideWidth : false
    }

    // Every page's back action: closes the current page when there is one below it,
    // otherwise goes to "/home".
    function goBackOrHome() {
        if (AppRouter)
            AppRouter.pop()
    }

    // Opens the inventories drawer; only narrow windows showing a shell page have one.
    function openDrawer() {
        if (appShell)
            appShell.openDrawer()
    }
}
