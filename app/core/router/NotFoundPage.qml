import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// An address that matches no route.
Page {
    id: page
    objectName: "notFoundPage"
    property var args: ({})

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 12
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "Page not found"
            font.pixelSize: Theme.textTitleLarge
        }
        FilledButton {
            objectName: "notFoundHome"
            Layout.alignment: Qt.AlignHCenter
            text: "Go home"
            onClicked: AppRouter.go("/home")
        }
    }
}
