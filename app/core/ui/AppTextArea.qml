import QtQuick
import QtQuick.Controls
import Corvane

// A multi-line text input (notes), outlined like AppTextField, growing with its text up to
// `maxLines` and scrolling beyond.
ScrollView {
    id: root
    property alias text: area.text
    property alias placeholderText: area.placeholderText
    property alias area: area
    property int maxLines: 5
    readonly property real lineHeight: metrics.height

    implicitHeight: Math.min(area.implicitHeight, lineHeight * maxLines + area.topPadding + area.bottomPadding)
    clip: true

    FontMetrics { id: metrics; font: area.font }

    TextArea {
        id: area
        objectName: root.objectName + "Input"
        wrapMode: TextEdit.Wrap
        textFormat: TextEdit.PlainText
        leftPadding: 12
        rightPadding: 12
        topPadding: 10
        bottomPadding: 10
        color: Theme.onSurface
        placeholderTextColor: Theme.onSurfaceVariant
        selectionColor: Theme.primary
        selectedTextColor: Theme.onPrimary
        background: Rectangle {
            radius: Theme.inputRadius
            color: "transparent"
            border.width: area.activeFocus ? 2 : 1
            border.color: area.activeFocus ? Theme.primary : Theme.outline
        }
    }
}
