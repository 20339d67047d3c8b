import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Corvane

// Base of the application's dialogs: created by the dialog host with `args`, closed with
// `done(result)`; closing any other way answers "dismissed" (undefined).
Dialog {
    id: dialog
    property var args: ({})
    property var answer: undefined
    property bool answered: false
    signal finished(var result)

    function done(value) {
        answer = value
        close()
    }

    // The title as written: plain text, so a name in it is never read as markup.
    header: Label {
        text: dialog.title
        visible: dialog.title !== ""
        textFormat: Text.PlainText
        elide: Label.ElideRight
        padding: 24
        bottomPadding: 0
        font.bold: true
        font.pixelSize: 16
        background: Rectangle {
            radius: 2
            color: dialog.Material.dialogColor
        }
    }

    modal: true
    // Material's own dim is light grey over a dark page.
    Overlay.modal: Rectangle { color: Theme.modalScrim }
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 400, 480)
    // A press outside closes the dialog, but not in its first moments: the second click of a
    // double click on the button that opened it would dismiss it unseen.
    property bool settled: false
    Timer { id: settleTimer; interval: 500; onTriggered: dialog.settled = true }
    onAboutToShow: { settled = false; settleTimer.restart() }
    closePolicy: settled ? Popup.CloseOnEscape | Popup.CloseOnPressOutside : Popup.CloseOnEscape
    onClosed: {
        if (!answered) {
            answered = true
            finished(answer)
        }
    }
}
