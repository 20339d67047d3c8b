import QtQuick
import QtQuick.Controls
import Corvane

// A small glyph drawn at the start of a text input.
Label {
    x: 12
    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
    anchors.verticalCenterOffset: parent && parent.topInset ? parent.topInset / 2 : 0
    font.pixelSize: 18
    color: Theme.onSurfaceVariant
}
