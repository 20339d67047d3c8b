import QtQuick
import Corvane

// The bare application around the configuration error page.
ThemedWindow {
    id: window
    property string problem: ""
    title: ""
    ConfigErrorPage {
        anchors.fill: parent
        problem: window.problem
    }
}
