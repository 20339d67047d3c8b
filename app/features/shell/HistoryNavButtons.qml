import QtQuick
import QtQuick.Controls
import Corvane

// Back and Forward over the navigation history; first among a title bar's actions.
Row {
    id: buttons
    objectName: "historyNavButtons"

    IconButton {
        objectName: "historyBackButton"
        iconName: "chevron_left"
        enabled: NavHistory.canGoBack
        label: "Back"
        onClicked: NavHistory.goBack()
    }
    IconButton {
        objectName: "historyForwardButton"
        iconName: "chevron_right"
        enabled: NavHistory.canGoForward
        label: "Forward"
        onClicked: NavHistory.goForward()
    }
}
