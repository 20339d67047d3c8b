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
    Accessible.name: label
    ToolTip.visible: label !== "" && hovered
    ToolTip.delay: 600
    ToolTip.text: label
}
