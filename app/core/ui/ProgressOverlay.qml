import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Corvane

// The modal progress of ProgressHost: a scrim that swallows every click, key and wheel over
// the window, with a ring and the step's text.
Item {
    id: overlay
    objectName: "progressOverlay"
    visible: ProgressHost.active

    onVisibleChanged: if (visible) trap.forceActiveFocus()

    Rectangle {
        anchors.fill: parent
        color: "#000000"
        opacity: 0.32
    }
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        preventStealing: true
        onWheel: wheel => wheel.accepted = true
    }
    // Holds the focus so Enter or Space cannot reach a button underneath.
    FocusScope {
        id: trap
        Keys.onPressed: event => {
            event.accepted = true
            if (event.key === Qt.Key_Escape && ProgressHost.skippable)
                ProgressHost.skip()
        }
    }
    // The card is built while a step runs; idle, the overlay holds nothing to draw.
    Loader {
        anchors.centerIn: parent
        active: overlay.visible
        sourceComponent: Rectangle {
            width: Math.min(overlay.width - 48, Math.max(240, row.implicitWidth + 48))
            height: row.implicitHeight + 40 + (skipButton.visible ? skipButton.implicitHeight : 0)
            radius: 12
            color: Theme.surface
            border.width: 1
            border.color: Theme.outlineVariant
            Row {
                id: row
                anchors.centerIn: parent
                spacing: 16
                BusyIndicator {
                    running: overlay.visible
                    width: 40
                    height: 40
                    anchors.verticalCenter: parent.verticalCenter
                }
                Label {
                    objectName: "progressText"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, overlay.width - 150)
                    text: ProgressHost.text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.onSurface
                }
            }
            // A step that may be given up (an online look-up) offers to go on without it.
            TextButton {
                id: skipButton
                objectName: "progressSkip"
                visible: ProgressHost.skippable
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 8
                focusPolicy: Qt.NoFocus
                text: "Skip"
                onClicked: ProgressHost.skip()
            }
        }
    }
}
