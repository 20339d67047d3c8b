import QtQuick
import QtQuick.Controls
import Corvane

// A button's content: an optional Material icon before the text, centred together (or, with
// `leading`, at the start, for list rows whose indentation must show).
//   contentItem: IconLabel { iconName: button.iconName; text: button.text; font: button.font; color: ... }
Item {
    id: content
    property string iconName
    property string text
    property font font
    property color color
    property bool leading: false

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight
    Row {
        id: row
        anchors.centerIn: content.leading ? undefined : parent
        anchors.verticalCenter: content.leading ? parent.verticalCenter : undefined
        x: 0
        spacing: Theme.spaceS
        Icon {
            visible: content.iconName !== ""
            name: content.iconName
            size: Theme.iconSizeSmall
            color: content.color
            anchors.verticalCenter: parent.verticalCenter
        }
        Label {
            text: content.text
            textFormat: Text.PlainText
            font: content.font
            color: content.color
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
