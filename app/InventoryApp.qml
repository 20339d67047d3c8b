import QtQuick
import QtQuick.Controls
import Corvane

// The application root: themes, the routed page area and the recovery-event listener.
ThemedWindow {
    id: app
    title: "Corvane"

    Watch {
        id: themeMode
        provider: "themeModeProvider"
    }
    Binding {
        target: Theme
        property: "mode"
        value: themeMode.hasValue ? themeMode.value : ThemeMode.System
    }

    InventoryAppState {
        id: appState
    }

    // Keys of the pages the stack shows, to tell a push or a pop from a new stack.
    property var shownKeys: []

    function syncPages() {
        const pages = AppRouter.pages
        const keys = pages.map(p => p.key)
        const n = shownKeys.length
        const samePrefix = (a, b, len) => {
            for (let i = 0; i < len; ++i)
                if (a[i] !== b[i])
                    return false
            return true
        }
        if (keys.length === n + 1 && samePrefix(keys, shownKeys, n)) {
            pageStack.push(pages[n].url, pages[n].properties)
        } else if (keys.length === n - 1 && n > 1 && samePrefix(keys, shownKeys, keys.length)) {
            pageStack.pop()
        } else {
            pageStack.clear(StackView.Immediate)
            for (let i = 0; i < pages.length; ++i)
                pageStack.push(pages[i].url, pages[i].properties, StackView.Immediate)
        }
        shownKeys = keys
    }

    Connections {
        target: AppRouter
        function onPagesChanged() { app.syncPages() }
    }
    Component.onCompleted: syncPages()

    // Live updates wrap the whole application; the offline banner and the navigation history
    // wrap the page area. Each is an empty wrapper until its feature arrives.
    RealtimeSync {
        id: realtimeSync
        objectName: "realtimeSync"
        anchors.fill: parent

        OfflineBanner {
            id: offlineBanner
            objectName: "offlineBanner"
            anchors.fill: parent

            NavHistoryScope {
                id: navHistoryScope
                objectName: "navHistoryScope"
                anchors.fill: parent

                // Alt+Left / Alt+Right and the mouse's back and forward buttons walk the
                // history, as in a browser.
                Shortcut {
                    sequences: [StandardKey.Back]
                    enabled: NavHistory.canGoBack
                    onActivated: NavHistory.goBack()
                }
                Shortcut {
                    sequences: [StandardKey.Forward]
                    enabled: NavHistory.canGoForward
                    onActivated: NavHistory.goForward()
                }
                TapHandler {
                    acceptedButtons: Qt.BackButton | Qt.ForwardButton
                    onTapped: (point, button) => {
                        if (button === Qt.BackButton && NavHistory.canGoBack)
                            NavHistory.goBack()
                        else if (button === Qt.ForwardButton && NavHistory.canGoForward)
                            NavHistory.goForward()
                    }
                }

                AppShell {
                    id: appShell
                    anchors.fill: parent

                    StackView {
                        id: pageStack
                        objectName: "pageStack"
                        anchors.fill: parent
                    }
                }
            }
        }
    }
}
