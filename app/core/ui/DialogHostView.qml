import QtQuick
import Corvane

// Opens the dialogs that C++ asks for (DialogHost): creates the named component with its
// arguments, opens it, and hands its `finished(result)` back.
Item {
    id: host

    Component.onCompleted: DialogHost.attached = true
    Component.onDestruction: DialogHost.attached = false

    Connections {
        target: DialogHost
        function onRequested(id, component, args) {
            const c = Qt.createComponent(component)
            if (c.status !== Component.Ready) {
                console.error("Dialog " + component + ": " + c.errorString())
                DialogHost.finish(id, undefined)
                return
            }
            const dialog = c.createObject(host, { args: args })
            if (!dialog) {
                DialogHost.finish(id, undefined)
                return
            }
            let answered = false
            dialog.finished.connect(function(result) {
                if (answered)
                    return
                answered = true
                DialogHost.finish(id, result)
                Qt.callLater(dialog.destroy)
            })
            dialog.open()
        }
    }
}
