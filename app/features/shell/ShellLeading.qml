import QtQuick
import QtQuick.Controls
import Corvane

// The leading control of a page's title bar. Wide window: a back arrow when showBack (else
// nothing, zero width). Narrow window: the "Inventories" menu button opening the shell's
// drawer; the back arrow gives way to it (the history Back button remains).
Item {
    id: leading
    objectName: "shellLeading"
    property bool showBack: false
    signal back()

    readonly property bool wide: Shell.isWide(leading)

    implicitWidth: wide ? (showBack ? backButton.implicitWidth : 0) : menuButton.implicitWidth
    implicitHeight: wide && !showBack ? 0 : menuButton.implicitHeight
    width: implicitWidth
    height: implicitHeight

    IconButton {
        id: backButton
        objectName: "shellBackButton"
        visible: leading.wide && leading.showBack
        iconName: "arrow_back"
        label: "Back"
        onClicked: leading.back()
    }
    IconButton {
        id: menuButton
        objectName: "shellInventoriesButton"
        visible: !leading.wide
        iconName: "menu"
        label: "Inventories"
        onClicked: Shell.openDrawer()
    }
}
