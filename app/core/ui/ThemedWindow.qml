import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Corvane

// A top-level window in the application's theme, with the notice and dialog hosts.
ApplicationWindow {
    id: window
    width: 1280
    height: 800
    visible: true
    title: ""

    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.primary: Theme.primary
    Material.accent: Theme.primary
    Material.background: Theme.surface
    Material.foreground: Theme.onSurface
    color: Theme.surface

    // Its bar is drawn in the popup layer, above sheets and dialogs.
    SnackBarHost {
        anchors.fill: parent
    }
    DialogHostView {
        anchors.fill: parent
    }
    ProgressOverlay {
        anchors.fill: parent
        z: 2000
    }
}
