import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// The error text (error colour) and the info text (normal colour) of a screen.
ColumnLayout {
    id: root
    property string errorText: ""
    property string infoText: ""
    spacing: 8
    visible: errorText !== "" || infoText !== ""

    Label {
        objectName: root.objectName + "Error"
        Layout.fillWidth: true
        visible: root.errorText !== ""
        text: root.errorText
        // Failures may echo what the user typed: never read as markup.
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.error
    }
    Label {
        objectName: root.objectName + "Info"
        Layout.fillWidth: true
        visible: root.infoText !== ""
        text: root.infoText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.onSurface
    }
}
