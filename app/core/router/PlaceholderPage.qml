import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// Stands in for a screen this build does not have yet: the route's title and a way back.
Page {
    id: page
    objectName: "placeholderPage"
    property var args: ({})

    header: AppBar {
        title: page.title
        leading: ShellLeading {
            objectName: "placeholderBack"
            showBack: true
            onBack: Shell.goBackOrHome()
        }
        actions: HistoryNavButtons {}
    }
}
