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
    selectedFile: args.mode === "save" && args.suggestedName ? currentFolder + "/" + args.suggestedName : ""
    onAccepted: finished(selectedFile.toString())
    onRejected: finished(undefined)
}
