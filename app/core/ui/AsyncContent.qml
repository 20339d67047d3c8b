import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// One watched value's four faces: a spinner while it first loads, the failure with "Retry",
// the empty text when it loaded nothing, else the content (which keeps showing while the
// value reloads).
//
//   Watch { id: jobs; provider: "jobsProvider" }
//   AsyncContent {
//       watch: jobs
//       emptyText: "No jobs yet"
//       empty: jobs.value.length === 0
//       ListView { model: jobs.value; ... }
//   }
Item {
    id: root
    required property var watch
    property bool empty: false
    property string emptyText: ""
    property string errorPrefix: ""
    default property alias content: contentSlot.data

    readonly property bool loadingFirst: watch.loading && !watch.hasValue
    readonly property bool failed: watch.hasError && !watch.hasValue

    BusyIndicator {
        objectName: "asyncLoading"
        anchors.centerIn: parent
        running: root.loadingFirst
        visible: root.loadingFirst
    }

    ColumnLayout {
        objectName: "asyncError"
        anchors.centerIn: parent
        width: Math.min(Theme.formWidth, root.width - 2 * Theme.spaceL)
        visible: root.failed
        spacing: Theme.spaceM
        Icon {
            Layout.alignment: Qt.AlignHCenter
            name: "error_outline"
            color: Theme.error
        }
        Label {
            objectName: "asyncErrorText"
            Layout.fillWidth: true
            text: root.errorPrefix + root.watch.error
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: Theme.error
        }
        Button {
            objectName: "asyncRetry"
            Layout.alignment: Qt.AlignHCenter
            text: "Retry"
            onClicked: root.watch.invalidate()
        }
    }

    Label {
        objectName: "asyncEmpty"
        anchors.centerIn: parent
        width: Math.min(Theme.formWidth, root.width - 2 * Theme.spaceL)
        visible: !root.loadingFirst && !root.failed && root.empty
        text: root.emptyText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        color: Theme.onSurfaceVariant
    }

    Item {
        id: contentSlot
        anchors.fill: parent
        visible: !root.loadingFirst && !root.failed && !root.empty
    }
}
