pragma Singleton
import QtQuick

// Where notices go, shared by the shell, the snack bar host and the controls that keep clear of
// it. All positions are in window coordinates. (It imports nothing of the module: singletons
// of one module may not import each other.)
QtObject {
    // The page area, set by the shell: beside the sidebar on a wide window, the whole window
    // otherwise. A width below 0 means "to the window's right edge".
    property real pageLeft: 0
    property real pageWidth: -1
    // Room kept free under notices by the page shown, for a bar along its bottom edge.
    property real bottomClearance: 0
    // The bottom sheet open now, if any: notices sit just above it rather than over its
    // buttons (set by BottomSheet).
    property var sheet: null

    // The bar as drawn now (set by the snack bar host); `shown` while any of it can be seen.
    property bool shown: false
    property rect bar: Qt.rect(0, 0, 0, 0)

    // How far a control whose bottom edge is at `bottom` and which spans `left`..`right` must
    // move up to stand `gap` above the bar.
    function liftFor(left, right, bottom, gap) {
        if (!shown || right <= bar.x || left >= bar.x + bar.width)
            return 0
        return Math.max(0, bottom - bar.y + gap)
    }
}
