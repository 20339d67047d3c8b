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
