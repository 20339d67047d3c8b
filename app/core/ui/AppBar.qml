import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Corvane

// The app bar: surface background, on-surface text, no elevation, title at the start.
// Put actions in `actions` and a leading button in `leading`.
ToolBar {
    id: bar
    property string title: ""
    property alias leading: leadingSlot.data
    property alias actions: actionSlot.data

    Material.background: Theme.appBarBackground
    Material.foreground: Theme.appBarForeground
    Material.elevation: Theme.appBarElevation
    implicitHeight: 64

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        spacing: 4
        Row { id: leadingSlot; Layout.alignment: Qt.AlignVCenter }
        Label {
            objectName: "appBarTitle"
            Layout.fillWidth: true
            Layout.leftMargin: leadingSlot.children.length > 0 ? 4 : 12
            text: bar.title
            textFormat: Text.PlainText
            font.pixelSize: Theme.textTitleLarge
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignLeft
        }
        OfflineQueueBadge { Layout.alignment: Qt.AlignVCenter }
        Row { id: actionSlot; Layout.alignment: Qt.AlignVCenter }
    }
}
