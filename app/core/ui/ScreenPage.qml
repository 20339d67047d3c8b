import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// A page inside the application shell: its title bar carries the shell's leading control
// (back arrow on wide windows, the inventories button on narrow ones) and Back/Forward, so
// no page can forget them. Put the page's own buttons in `actions`; they come after
// Back/Forward, which stay first so they are in the same place on every page. The back arrow goes back, or home when there is nothing to go back to.
Page {
    id: page
    property bool showBack: true
    property alias actions: extraActions.data

    header: AppBar {
        title: page.title
        leading: ShellLeading {
            objectName: "screenPageBack"
            showBack: page.showBack
            onBack: Shell.goBackOrHome()
        }
        actions: [
            HistoryNavButtons {},
            Row { id: extraActions }
        ]
    }
}
