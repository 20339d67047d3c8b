import QtQuick
import QtQuick.Controls
import Corvane

// Draws the current transient notice, floating at the bottom of the page area (beside the
// sidebar, never over it; above a bar the page keeps along its bottom edge, and just above an
// open bottom sheet rather than over its buttons), inset 16 from its left and bottom edges and
// at most Theme.snackBarMaxWidth wide. Fills the window; the bar itself lives in the window's
// popup layer above every sheet, dialog and menu, so a notice shown while one is open can be
// read (not dimmed by a modal's scrim) and its buttons used. It takes no focus and ignores
// clicks elsewhere, so a sheet's field keeps its focus and Escape still reaches the sheet.
Item {
    id: host

    readonly property real areaLeft: Math.max(0, Math.min(NoticeArea.pageLeft, width))
    readonly property real areaWidth: NoticeArea.pageWidth >= 0 ? Math.min(NoticeArea.pageWidth, width - areaLeft)
                                                               : width - areaLeft
    readonly property bool showing: NoticeHost.visible || bar.opacity > 0
    // The top edge of the open bottom sheet in window coordinates (the window's height without one).
    readonly property real sheetTop: {
        const sheet = NoticeArea.sheet
        if (!sheet || !sheet.visible)
            return height
        return sheet.parent ? sheet.parent.mapToItem(null, 0, sheet.y).y : sheet.y
    }

    // Publish where the bar is, for the floating buttons that move up out of its way.
    Binding {
        target: NoticeArea
        property: "shown"
        value: host.showing
    }
    Binding {
        target: NoticeArea
        property: "bar"
        value: Qt.rect(layer.x, layer.y, layer.width, layer.height)
    }
    Component.onDestruction: NoticeArea.shown = false

    Popup {
        id: layer
        objectName: "snackBarLayer"
        // Above the popups the application opens (all at the default z of 0).
        z: 1000
        modal: false
        dim: false
        focus: false
        closePolicy: Popup.NoAutoClose
        // Nothing under a running export or import may be used, this bar's buttons included.
        enabled: !ProgressHost.active
        padding: 0
        enter: Transition {}
        exit: Transition {}
        background: null
        x: host.areaLeft + Theme.snackBarInset
        y: {
            const atBottom = host.height - Math.max(0, NoticeArea.bottomClearance) - Theme.snackBarInset - height
            // Over an open sheet's buttons only when there is no room above the sheet.
            const aboveSheet = host.sheetTop - Theme.snackBarInset - height
            return aboveSheet >= Theme.snackBarInset ? Math.min(atBottom, aboveSheet) : atBottom
        }
        width: Math.max(0, Math.min(Theme.snackBarMaxWidth, host.areaWidth - 2 * Theme.snackBarInset))
        height: Math.max(48, (content.item ? content.item.implicitHeight : 0) + 16)
        visible: host.showing

        contentItem: Item {
            Rectangle {
                // A soft shadow standing in for elevation 4.
                anchors.fill: bar
                anchors.topMargin: Theme.snackBarElevation / 2
                anchors.bottomMargin: -Theme.snackBarElevation
                radius: Theme.snackBarRadius
                color: "#000000"
                opacity: bar.opacity * 0.18
                visible: bar.visible
            }

            Rectangle {
                id: bar
                objectName: "snackBar"
                anchors.fill: parent
                radius: Theme.snackBarRadius
                color: Theme.snackBarBackground
                border.width: 1
                border.color: Theme.snackBarBorder
                opacity: NoticeHost.visible ? 1 : 0
                visible: opacity > 0
                Behavior on opacity { NumberAnimation { duration: 150 } }

                // Built while a notice shows (and fades): between notices the bar is an empty rectangle.
                Loader {
                    id: content
                    anchors.fill: parent
                    anchors.leftMargin: 16
                    anchors.rightMargin: 8
                    active: NoticeHost.visible || bar.visible
                    // A file of its own: its types load with the first notice.
                    source: active ? "SnackBarContent.qml" : ""
                }
            }
        }
    }
}
