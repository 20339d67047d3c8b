import QtQuick
import QtQuick.Controls
import Corvane

// Draws the current transient notice: floating at the bottom, inset 16 left, right and bottom.
Item {
    id: host

    Rectangle {
        // A soft shadow standing in for elevation 4.
        anchors.fill: bar
        anchors.topMargin: Theme.snackBarElevation / 2
        anchors.bottomMargin: -Theme.snackBarElevation
        radius: Theme.snackBarRadius
        color: "#000000"
        opacity: bar.opacity * 0.18
        visible: bar.visible
    }

    Rectangle {
        id: bar
        objectName: "snackBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: Theme.snackBarInset
        anchors.rightMargin: Theme.snackBarInset
        anchors.bottomMargin: Theme.snackBarInset
        height: Math.max(48, (content.item ? content.item.implicitHeight : 0) + 16)
        radius: Theme.snackBarRadius
        color: Theme.snackBarBackground
        border.width: 1
        border.color: Theme.snackBarBorder
        opacity: NoticeHost.visible ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 150 } }

        // Built while a notice shows (and fades): between notices the bar is an empty rectangle.
        Loader {
            id: content
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 8
            active: NoticeHost.visible || bar.visible
            // A file of its own: its types load with the first notice.
            source: active ? "SnackBarContent.qml" : ""
        }
    }
}
