import QtQuick
import QtQuick.Controls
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

    modal: true
    // Material's own dim is light grey over a dark page.
    Overlay.modal: Rectangle { color: Theme.modalScrim }
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 400, 480)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onClosed: {
        if (!answered) {
            answered = true
            finished(answer)
        }
    }
}
