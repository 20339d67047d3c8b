import QtQuick
import QtQuick.Controls
import Corvane

// The frame around every signed-in page: the sidebar beside the page on wide windows.
Item {
    id: shell
    objectName: "appShell"
    property url pageUrl
    property var pageProperties: ({})
}
