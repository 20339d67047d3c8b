import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Corvane

// A compact sidebar row: an icon, the text (one line, elided), an optional subtitle and an
// optional trailing text. `highlighted` marks the current choice.
ItemDelegate {
    id: row
    // A Material icon name; none when empty.
    property string iconName
    property string subtitle
    property string trailingText
    property bool bold: false

    leftPadding: 16
    rightPadding: 12
    topPadding: 6
    bottomPadding: 6
    font.pixelSize: Theme.textBody
    // Denser than a touch list: a desktop tree.
    implicitHeight: Math.max(implicitContentHeight + topPadding + bottomPadding, 36)
    background: SidebarRowBackground { control: row }

    // A name cut short by the sidebar's width is shown whole on hover, as written.
    ToolTip {
        visible: row.hovered && nameLabel.truncated
        delay: 600
        contentItem: Label { text: row.text; textFormat: Text.PlainText; color: Material.toolTextColor }
    }

    contentItem: RowLayout {
        spacing: 10
        Icon {
            visible: row.iconName !== ""
            name: row.iconName
            size: 20
            color: row.highlighted ? Theme.primary : Theme.onSurfaceVariant
            Layout.preferredWidth: 20
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Label {
                id: nameLabel
                Layout.fillWidth: true
                text: row.text
                textFormat: Text.PlainText
                font.pixelSize: row.font.pixelSize
                font.bold: row.bold
                color: row.highlighted ? Theme.primary : Theme.onSurface
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Label {
                Layout.fillWidth: true
                visible: row.subtitle !== ""
                text: row.subtitle
                textFormat: Text.PlainText
                font.pixelSize: Theme.textLabel
                color: Theme.onSurfaceVariant
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
        Label {
            visible: row.trailingText !== ""
            text: row.trailingText
            textFormat: Text.PlainText
            font.pixelSize: Theme.textBody
            color: Theme.onSurfaceVariant
        }
    }
}
