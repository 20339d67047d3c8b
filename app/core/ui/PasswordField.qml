import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// The password input: a lock before it, a show/hide button after it, an optional hint and
// helper text. The screen owns the hidden value; the button asks it to flip.
ColumnLayout {
    id: root
    property alias text: input.text
    property alias input: input
    property string label: ""
    property string hint: ""
    property string helperText: ""
    property int helperMaxLines: 1
    property bool hidden: true
    signal toggleHidden()
    signal submitted()
    signal edited()

    function focusInput() { input.forceActiveFocus() }

    spacing: 4

    AppTextField {
        id: input
        objectName: root.objectName + "Input"
        Layout.fillWidth: true
        label: root.label
        // A hint too long for the field goes under it instead of being cut off.
        readonly property bool hintFits: hintMetrics.advanceWidth <= width - leftPadding - rightPadding
        placeholderText: floating ? (hintFits ? root.hint : "") : root.label
        leftPadding: 40
        rightPadding: 48
        echoMode: root.hidden ? TextInput.Password : TextInput.Normal
        passwordCharacter: "•"
        // No smart dashes or quotes, no predictions for a hidden password.
        inputMethodHints: root.hidden ? (Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase)
                                      : (Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase)
        onAccepted: root.submitted()
        onTextEdited: root.edited()

        TextMetrics { id: hintMetrics; font: input.font; text: root.hint }

        FieldIcon { name: "lock" }

        IconButton {
            id: toggle
            objectName: root.objectName + "Toggle"
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            anchors.verticalCenterOffset: input.topInset / 2
            iconName: root.hidden ? "visibility" : "visibility_off"
            label: root.hidden ? "Show password" : "Hide password"
            focusPolicy: Qt.NoFocus
            onClicked: root.toggleHidden()
        }
    }

    Label {
        objectName: root.objectName + "Hint"
        visible: root.hint !== "" && !input.hintFits && input.floating && input.text === ""
        Layout.fillWidth: true
        Layout.leftMargin: 12
        text: root.hint
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.textLabel
        color: Theme.onSurfaceVariant
    }
    Label {
        objectName: root.objectName + "Helper"
        visible: root.helperText !== ""
        Layout.fillWidth: true
        Layout.leftMargin: 12
        text: root.helperText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        maximumLineCount: root.helperMaxLines
        elide: Text.ElideRight
        font.pixelSize: Theme.textLabel
        color: Theme.onSurfaceVariant
    }
}
