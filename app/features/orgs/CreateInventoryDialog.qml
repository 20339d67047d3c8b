import QtQuick
import QtQuick.Controls
import Corvane

// "Create inventory": shared by the first-run home, the sidebar and settings.
AppDialog {
    id: dialog
    objectName: "createInventoryDialog"
}
