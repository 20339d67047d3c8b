import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// A compact sidebar row: a glyph, the text (one line, elided), an optional subtitle and an
// optional trailing text. `highlighted` marks the current choice.
ItemDelegate {
    id: row
    property string glyph
    property string subtitle
    property string trailingText
    property bool bold: false

    leftPadding: 16
    rightPadding: 12
    topPadding: 6
    bottomPadding: 6
    font.pixelSize: 14
    // Denser than a touch list: a desktop tree.
    implicitHeight: Math.max(implicitContentHeight + topPadding + bottomPadding, 36)

    contentItem: RowLayout {
        spacing: 10
        Label {
            visible: row.glyph !== ""
            text: row.glyph
            font.pixelSize: 16
            color: row.highlighted ? Theme.primary : Theme.onSurfaceVariant
            Layout.preferredWidth: 20
            horizontalAlignment: Text.AlignHCenter
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Label {
                Layout.fillWidth: true
                text: row.text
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
                font.pixelSize: 12
                color: Theme.onSurfaceVariant
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
        Label {
            visible: row.trailingText !== ""
            text: row.trailingText
            font.pixelSize: 13
            color: Theme.onSurfaceVariant
        }
    }
}
