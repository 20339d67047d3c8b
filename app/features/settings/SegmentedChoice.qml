import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// Two or three joined segments in one outlined pill, one of them chosen. Segments are named
// objectNamePrefix + their value, so tests can press them.
//   SegmentedChoice { options: [{text: "Staff", value: "staff"}, ...]; value: x; onChosen: (v) => ... }
Rectangle {
    id: choice
    property var options: []
    property var value
    property string objectNamePrefix: "segment_"
    signal chosen(var value)

    implicitHeight: 40
    implicitWidth: segments.implicitWidth
    radius: height / 2
    color: "transparent"
    border.width: 1
    border.color: Theme.outline
    opacity: enabled ? 1 : 0.5

    RowLayout {
        id: segments
        anchors.fill: parent
        anchors.margins: 1
        spacing: 0

        Repeater {
            model: choice.options
            delegate: AbstractButton {
                id: segment
                required property var modelData
                required property int index
                readonly property bool selected: modelData.value === choice.value
                readonly property bool first: index === 0
                readonly property bool last: index === choice.options.length - 1
                objectName: choice.objectNamePrefix + modelData.value
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                implicitWidth: segmentRow.implicitWidth + 24
                hoverEnabled: true
                text: modelData.text
                Accessible.role: Accessible.RadioButton
                Accessible.checked: selected
                Accessible.name: text
                onClicked: if (!selected) choice.chosen(modelData.value)

                background: Item {
                    // The fill: rounded on the pill's outer ends only.
                    Rectangle {
                        anchors.fill: parent
                        radius: segment.first || segment.last ? height / 2 : 0
                        color: segment.selected ? Theme.secondaryContainer
                                                : (segment.hovered ? Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.06) : "transparent")
                    }
                    Rectangle {
                        visible: choice.options.length > 1 && (segment.first || segment.last)
                        width: parent.height / 2
                        height: parent.height
                        x: segment.first ? parent.width - width : 0
                        color: segment.selected ? Theme.secondaryContainer
                                                : (segment.hovered ? Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.06) : "transparent")
                    }
                    // The separator before every segment but the first.
                    Rectangle {
                        visible: !segment.first
                        width: 1
                        height: parent.height
                        color: Theme.outline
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
}
