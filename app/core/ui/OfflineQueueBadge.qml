import QtQuick
import QtQuick.Controls
import Corvane

// In every title bar: how many changes made offline wait on this device; a click opens their
// list. Not shown while none wait.
IconButton {
    id: badge
    objectName: "offlineQueueBadge"
    readonly property int count: queue.hasValue && queue.value ? (queue.value.count || 0) : 0
    readonly property bool replaying: queue.hasValue && queue.value ? !!queue.value.replaying : false
    visible: count > 0
    iconName: "cloud_upload"
    label: count === 1 ? "1 change waiting to be sent" : count + " changes waiting to be sent"
    onClicked: if (queue.notifier) queue.notifier.openList()

    Watch {
        id: queue
        provider: "offlineQueueProvider"
    }

    Rectangle {
        objectName: "offlineQueueCount"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.rightMargin: 2
        anchors.topMargin: 2
        width: Math.max(height, countText.implicitWidth + 8)
        height: countText.implicitHeight + 2
        radius: height / 2
        color: Theme.error
        Label {
            id: countText
            objectName: "offlineQueueCountText"
            anchors.centerIn: parent
            text: badge.count > 99 ? "99+" : String(badge.count)
            color: Theme.onError
            font.pixelSize: Theme.textLabel - 1
        }
    }
}
