import QtCore
import QtQuick
import QtQuick.Dialogs

// The file dialog behind FileDialogs: args.mode is "open" or "save".
FileDialog {
    id: dialog
    property var args: ({})
    signal finished(var result)

    title: args.title || ""
    fileMode: args.mode === "save" ? FileDialog.SaveFile : FileDialog.OpenFile
    nameFilters: args.nameFilters && args.nameFilters.length > 0 ? args.nameFilters : ["All files (*)"]
    currentFolder: StandardPaths.writableLocation(StandardPaths.DocumentsLocation)
    // Only a save suggests a name; an open dialog warns about a selected file that is absent.
    Component.onCompleted: {
        if (args.mode === "save" && args.suggestedName)
            selectedFile = currentFolder + "/" + args.suggestedName
    }
    onAccepted: finished(selectedFile.toString())
    onRejected: finished(undefined)
}
