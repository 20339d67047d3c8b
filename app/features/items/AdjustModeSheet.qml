import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// Which stock change to make, asked before the stock sheet when the caller named none.
// Opened by name with args {name, quantity}; answers 0 add, 1 remove, 2 correct.
BottomSheet {
    id: sheet
    objectName: "adjustModeSheet"

    contentItem: ColumnLayout {
        spacing: 0
        Label {
            Layout.fillWidth: true
            Layout.margins: Theme.spaceL
            Layout.bottomMargin: 0
            text: "Adjust “" + (sheet.args.name || "") + "”"
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: Theme.textTitleLarge
        }
        Label {
            Layout.leftMargin: Theme.spaceL
            Layout.bottomMargin: Theme.spaceS
            text: "In stock: " + (sheet.args.quantity || 0)
            textFormat: Text.PlainText
            color: Theme.onSurfaceVariant
        }
        Repeater {
            model: [{ label: "Add stock", icon: "add" }, { label: "Remove stock", icon: "remove" },
                    { label: "Correct stock…", icon: "edit_note" }]
            delegate: ItemDelegate {
                required property var modelData
                required property int index
                objectName: "adjustMode" + index
                Layout.fillWidth: true
                contentItem: IconLabel {
                    iconName: modelData.icon
                    text: modelData.label
                    color: Theme.onSurface
                }
                onClicked: sheet.done(index)
            }
        }
        Item { implicitHeight: Theme.spaceL }
    }
}
