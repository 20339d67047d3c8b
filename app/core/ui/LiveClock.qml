import QtQuick
import QtQuick.Controls
import Corvane

// The local date and time ("Jan 5 · 3:07 PM"), the long form as its tooltip. It ticks every
// second only while `running` (the page shows it on top); it reads the time afresh whenever
// it starts again.
Label {
    id: clock
    objectName: "liveClock"
    property bool running: visible
    property date now: new Date()
    readonly property var locale: Qt.locale("en_US")

    text: now.toLocaleDateString(locale, "MMM d") + " · " + now.toLocaleTimeString(locale, "h:mm AP")
    textFormat: Text.PlainText
    elide: Text.ElideRight
    maximumLineCount: 1
    font.pixelSize: Theme.textLabel
    color: Theme.onSurfaceVariant

    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered
    ToolTip.delay: 600
    ToolTip.text: now.toLocaleDateString(locale, "dddd, MMMM d, yyyy") + " "
                  + now.toLocaleTimeString(locale, "h:mm:ss AP")

    onRunningChanged: if (running) now = new Date()
    Timer {
        objectName: "liveClockTimer"
        interval: 1000
        repeat: true
        running: clock.running
        onTriggered: clock.now = new Date()
    }
}
