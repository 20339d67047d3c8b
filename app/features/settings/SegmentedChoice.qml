import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// A row of two or three joined segments, one of them chosen. Segments are named
// objectNamePrefix + their value, so tests can press them.
//   SegmentedChoice { options: [{text: "Staff", value: "staff"}, ...]; value: x; onChosen: (v) => ... }
RowLayout {
    id: choice
    property var options: []
    property var value
    property string objectNamePrefix: "segment_"
    signal chosen(var value)
    spacing: 0

    Repeater {
        model: choice.options
        delegate: AbstractButton {
            id: segment
            required property var modelData
            required property int index
            readonly property bool selected: modelData.value === choice.value
            objectName: choice.objectNamePrefix + modelData.value
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            implicitHeight: 40
            implicitWidth: segmentRow.implicitWidth + 24
            hoverEnabled: true
            checkable: false
            text: modelData.text
            Accessible.role: Accessible.RadioButton
            Accessible.checked: selected
            Accessible.name: text
            onClicked: if (!selected) choice.chosen(modelData.value)
            background: Rectangle {
                color: segment.selected ? Theme.secondaryContainer
                                        : (segment.hovered ? Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.06) : "transparent")
                border.width: 1
                border.color: Theme.outline
                radius: (segment.index === 0 || segment.index === choice.options.length - 1) ? 20 : 0
                opacity: segment.enabled ? 1 : 0.5
                // Square the inner corners of the end segments.
                Rectangle {
                    visible: choice.options.length > 1
                    width: parent.radius
                    height: parent.height
                    x: segment.index === 0 ? parent.width - width : 0
                    color: parent.color
                    border.width: 0
                    Rectangle { width: parent.width; height: 1; color: Theme.outline; anchors.top: parent.top }
                    Rectangle { width: parent.width; height: 1; color: Theme.outline; anchors.bottom: parent.bottom }
                    Rectangle {
                        visible: segment.index !== 0
                        width: 1; height: parent.height; color: Theme.outline
                    }
                    Rectangle {
                        visible: segment.index === 0
                        width: 1; height: parent.height; color: Theme.outline; anchors.right: parent.right
                    }
                }
            }
            contentItem: Item {
                Row {
                    id: segmentRow
                    anchors.centerIn: parent
                    spacing: 6
                    Icon {
                        visible: segment.selected
                        name: "check"
                        size: 18
                        color: Theme.onSecondaryContainer
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Label {
                        text: segment.text
                        textFormat: Text.PlainText
                        color: segment.selected ? Theme.onSecondaryContainer : Theme.onSurface
                        font.weight: Font.DemiBold
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
        }
    }
}
