import QtQuick
import QtQuick.Controls
import Corvane

// A round button showing one Material icon, with a tooltip and an accessible name (both the
// `label`): IconButton { iconName: "menu"; label: "Open inventories"; onClicked: ... }.
ToolButton {
    id: button
    property string iconName
    property string label
    property int iconSize: Theme.iconSize
    property color iconColor: Theme.onSurfaceVariant

    implicitWidth: 40
    implicitHeight: 40
    padding: 0
    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            name: button.iconName
            size: button.iconSize
            color: button.enabled ? button.iconColor : Theme.outline
        }
    }
    // A click usually opens something over the button (a menu, a dialog): the tip waits
    // until the pointer has left and come back.
    property bool tipDismissed: false
    onPressed: tipDismissed = true
    onHoveredChanged: if (!hovered) tipDismissed = false

    Accessible.name: label
    ToolTip.visible: label !== "" && hovered && !tipDismissed
    ToolTip.delay: 600
    ToolTip.text: label
}
