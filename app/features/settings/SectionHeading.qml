import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// A section's heading in a settings-style list.
Label {
    Layout.fillWidth: true
    Layout.topMargin: Theme.spaceM
    textFormat: Text.PlainText
    font.pixelSize: Theme.textTitleMedium
    font.weight: Font.DemiBold
    color: Theme.primary
}
