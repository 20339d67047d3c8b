import QtQuick
import QtQuick.Controls
import Corvane

// Back and Forward over the navigation history; first among a title bar's actions.
Row {
    id: buttons
    objectName: "historyNavButtons"

    ToolButton {
        objectName: "historyBackButton"
        text: "‹"
        font.pixelSize: 24
        enabled: NavHistory.canGoBack
        Accessible.name: "Back"
        ToolTip.visible: hovered
        ToolTip.text: "Back"
        onClicked: NavHistory.goBack()
    }
    ToolButton {
        objectName: "historyForwardButton"
        text: "›"
        font.pixelSize: 24
        enabled: NavHistory.canGoForward
        Accessible.name: "Forward"
        ToolTip.visible: hovered
        ToolTip.text: "Forward"
        onClicked: NavHistory.goForward()
    }
}
