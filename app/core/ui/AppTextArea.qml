import QtQuick
import QtQuick.Controls
import Corvane

// A multi-line text input (notes), outlined like AppTextField, growing with its text up to
// `maxLines` and scrolling beyond.
ScrollView {
    id: root
    // Floats on the outline once there is text or focus; the placeholder until then.
    property string label: ""
    // Shown in the empty field once the label has floated up.
    property string hint: ""
    property int minLines: 1
    readonly property bool floating: area.activeFocus || area.text.length > 0 || area.preeditText.length > 0
    property alias text: area.text
    property alias placeholderText: area.placeholderText
    property alias area: area
    property int maxLines: 5
    readonly property real lineHeight: metrics.height

    implicitHeight: Math.max(lineHeight * minLines + area.topPadding + area.bottomPadding,
                             Math.min(area.implicitHeight, lineHeight * maxLines + area.topPadding + area.bottomPadding))
    clip: true

    FontMetrics { id: metrics; font: area.font }

    // A text that fits leaves the wheel to what holds the field (a form scrolls on).
    Binding {
        target: root.contentItem
        property: "interactive"
        value: area.implicitHeight > root.height + 1
    }

    TextArea {
        id: area
        objectName: root.objectName + "Input"
        wrapMode: TextEdit.Wrap
        textFormat: TextEdit.PlainText
        leftPadding: 12
        rightPadding: 12
        // Room above the outline for the floating label, inside the clip.
        topInset: root.label !== "" ? 8 : 0
        topPadding: 10 + topInset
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
    Binding {
        when: root.label !== ""
        target: area
        property: "placeholderText"
        value: root.floating ? root.hint : root.label
    }
    Rectangle {
        // Gap in the outline behind the floating label.
        visible: root.floating && root.label !== ""
        x: 8
        y: area.topInset - height / 2
        width: floatingLabel.implicitWidth + 8
        height: 4
        color: Theme.surface
    }
    Label {
        id: floatingLabel
        visible: root.floating && root.label !== ""
        x: 12
        y: Math.max(0, area.topInset - height / 2)
        text: root.label
        textFormat: Text.PlainText
        font.pixelSize: Theme.textLabel
        color: area.activeFocus ? Theme.primary : Theme.onSurfaceVariant
    }
}
