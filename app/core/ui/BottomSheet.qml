import QtQuick
import QtQuick.Controls
import Corvane

// Base of bottom sheets: like AppDialog, sliding up from the bottom edge.
Drawer {
    id: sheet
    property var args: ({})
    property var answer: undefined
    property bool answered: false
    signal finished(var result)

    function done(value) {
        answer = value
        close()
    }

    edge: Qt.BottomEdge
    dragMargin: 0
    modal: true
    // Material's own dim is light grey over a dark page.
    Overlay.modal: Rectangle { color: Theme.modalScrim }
    width: parent ? parent.width : 400
    height: Math.min(implicitHeight, parent ? parent.height * 0.9 : implicitHeight)
    background: Rectangle {
        color: Theme.surfaceContainerLow
        radius: 28
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.radius
            color: parent.color
        }
    }
    // Notices show just above the sheet while it is open.
    onAboutToShow: NoticeArea.sheet = sheet
    onAboutToHide: if (NoticeArea.sheet === sheet) NoticeArea.sheet = null
    Component.onDestruction: if (NoticeArea.sheet === sheet) NoticeArea.sheet = null
    onClosed: {
        if (!answered) {
            answered = true
            finished(answer)
        }
    }
}
