import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// One tappable row of a settings card: an icon, a title and a subtitle.
ItemDelegate {
    id: row
    property string iconName
    property string title
    property string subtitle
    property bool danger: false
    Layout.fillWidth: true
    leftPadding: Theme.spaceS
    rightPadding: Theme.spaceS
    Accessible.name: title

    contentItem: RowLayout {
        spacing: Theme.spaceM
        Icon {
            name: row.iconName
            color: row.danger ? Theme.error : Theme.onSurfaceVariant
            opacity: row.enabled ? 1 : 0.5
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: row.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: row.danger ? Theme.error : Theme.onSurface
                opacity: row.enabled ? 1 : 0.5
            }
            Label {
                Layout.fillWidth: true
                visible: text !== ""
                text: row.subtitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: Theme.textLabel
                color: Theme.onSurfaceVariant
                opacity: row.enabled ? 1 : 0.5
            }
        }
    }
}
