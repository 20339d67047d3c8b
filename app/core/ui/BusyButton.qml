import QtQuick
import QtQuick.Controls
import Corvane

// The main button of a sign-in page: a small progress ring replaces its label while busy.
FilledButton {
    id: button
    font.capitalization: Font.MixedCase
    property bool busy: false
    property string label: ""
    text: busy ? "" : label
    enabled: !busy

    BusyIndicator {
        anchors.centerIn: parent
        width: 24
        height: 24
        running: button.busy
        visible: button.busy
    }
}
