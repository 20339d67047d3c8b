import QtQuick
import QtQuick.Controls
import Corvane

// "New folder" and "New item" at the right edge. Narrow windows: 44-pixel squares with the
// label as a tooltip. Wide windows: icons that widen to show the label while hovered. A notice
// that would cover them moves them up.
Column {
    id: rail
    transform: NoticeClearance { item: rail }
    property bool narrow: false
    property bool showNewFolder: false
    property bool showNewItem: false
    signal newFolder()
    signal newItem()
    spacing: Theme.spaceS

    component SquareButton: AbstractButton {
        id: square
        property string iconName
        property bool narrow: false
        readonly property bool expanded: !narrow && hovered
        anchors.right: parent ? parent.right : undefined
        width: expanded ? 148 : 44
        height: 44
        hoverEnabled: true
        Behavior on width { NumberAnimation { duration: 160; easing.type: Easing.OutCubic } }
        Accessible.name: text
        ToolTip.visible: narrow && hovered
        ToolTip.delay: 400
        ToolTip.text: text
        background: Rectangle {
            radius: 12
            color: square.down ? Theme.primary : Theme.primaryContainer
            border.width: 1
            border.color: Theme.outlineVariant
        }
        contentItem: Item {
            clip: true
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                layoutDirection: Qt.RightToLeft
                spacing: Theme.spaceS
                Icon {
                    name: square.iconName
                    size: Theme.iconSize
                    color: Theme.onPrimaryContainer
                }
                Label {
                    visible: square.width > 100
                    text: square.text
                    textFormat: Text.PlainText
                    color: Theme.onPrimaryContainer
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }

    SquareButton {
        objectName: "homeRailNewFolder"
        visible: rail.showNewFolder
        narrow: rail.narrow
        iconName: "create_new_folder"
        text: "New folder"
        onClicked: rail.newFolder()
    }
    SquareButton {
        objectName: "homeRailNewItem"
        visible: rail.showNewItem
        narrow: rail.narrow
        iconName: "add"
        text: "New item"
        onClicked: rail.newItem()
    }
}
