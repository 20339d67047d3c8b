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
        height: visible ? row.implicitHeight + 16 : 0
        color: Theme.error

        RowLayout {
            id: row
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            anchors.topMargin: 8
            anchors.bottomMargin: 8
            spacing: 8

            // A cloud, struck through (drawn: the fonts have no cloud-off glyph).
            Item {
                objectName: "offlineIcon"
                implicitWidth: 18
                implicitHeight: 18
                Rectangle {
                    x: 1; y: 9; width: 16; height: 7; radius: 3.5
                    color: Theme.onError
                }
                Rectangle {
                    x: 2; y: 7; width: 8; height: 8; radius: 4
                    color: Theme.onError
                }
                Rectangle {
                    x: 6; y: 3; width: 10; height: 10; radius: 5
                    color: Theme.onError
                }
                // The cut beside the stroke keeps the two apart.
                Rectangle {
                    x: -2; y: 9.5; width: 22; height: 2
                    rotation: 45
                    color: Theme.error
                }
                Rectangle {
                    x: -2; y: 8; width: 22; height: 1.6
                    rotation: 45
                    color: Theme.onError
                }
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

    Item {
        id: contentArea
        objectName: "offlineBannerContent"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
    }
}
