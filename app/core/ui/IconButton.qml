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

    // Where the tip shows when above the button it would cover what the button is about (an
    // item's quantity above its stock buttons): "below" or "left"; empty for the style's place.
    property string tipSide: ""

    Accessible.name: label
    ToolTip.visible: tipSide === "" && label !== "" && hovered && !tipDismissed
    ToolTip.delay: 600
    ToolTip.text: label
    Loader {
        active: button.tipSide !== ""
        sourceComponent: ToolTip {
            id: tip
            parent: button
            x: button.tipSide === "left" ? -tip.implicitWidth - 4 : (button.width - tip.implicitWidth) / 2
            y: button.tipSide === "left" ? (button.height - tip.implicitHeight) / 2 : button.height + 4
            visible: button.label !== "" && button.hovered && !button.tipDismissed
            delay: 600
            text: button.label
        }
    }
}
