import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// Wraps the page area: while the device is offline a bar above it says so.
Item {
    id: root

    default property alias content: contentArea.data
    readonly property bool offline: connectivity.hasValue && connectivity.value === false

    Watch {
        id: connectivity
        provider: "connectivityProvider"
    }

    Rectangle {
        id: bar
        objectName: "offlineBar"
        visible: root.offline
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: visible && barContent.item ? barContent.item.implicitHeight + 16 : 0
        color: Theme.error

        // Built only while offline: online, as nearly always, the bar stays an empty rectangle.
        Loader {
            id: barContent
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            anchors.topMargin: 8
            anchors.bottomMargin: 8
            active: root.offline
            sourceComponent: RowLayout {
                spacing: 8

                Icon {
                    objectName: "offlineIcon"
                    name: "cloud_off"
                    size: 18
                    color: Theme.onError
                }
                Label {
                    objectName: "offlineText"
                    Layout.fillWidth: true
                    text: "You appear to be offline. Stock changes need a connection."
                    font.pointSize: 13
                    color: Theme.onError
                    wrapMode: Text.WordWrap
                }
            }
        }
    }

    Item {
        id: contentArea
        objectName: "offlineBannerContent"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
    }
}
