pragma Singleton
import QtQuick

// Window width classes of the application shell.
QtObject {
    readonly property int wideWidth: 900
    readonly property int sidebarWidth: 280
    // True when the window holding `item` is at least 900 wide.
    function isWide(item) {
        return item && item.Window.window ? item.Window.width >= wideWidth : false
    }
}
