import QtQuick
import QtQuick.Controls
import Corvane

// The application root.
ThemedWindow {
    id: app
    title: "Corvane"

    Watch {
        id: themeMode
        provider: "themeModeProvider"
    }
    Binding {
        target: Theme
        property: "mode"
        value: themeMode.hasValue ? themeMode.value : ThemeMode.System
    }

    // The routed page area comes here.
    Item {
        id: pageArea
        objectName: "pageArea"
        anchors.fill: parent
    }
}
