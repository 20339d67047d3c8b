import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// Stands in for a screen this build does not have yet: the route's title and a way back.
ScreenPage {
    id: page
    objectName: "placeholderPage"
    property var args: ({})

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(Theme.formWidth, page.width - 32)
        spacing: 12
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "This screen is not part of this version yet."
            color: Theme.onSurfaceVariant
        }
    }
}
