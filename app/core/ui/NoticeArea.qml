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

    // How far a control at `left`, `top` of `width` × `height` must move up to stand `gap`
    // above the bar; 0 unless the bar covers part of it.
    function liftFor(left, top, width, height, gap) {
        if (!shown || left + width <= bar.x || left >= bar.x + bar.width
                || top + height <= bar.y || top >= bar.y + bar.height)
            return 0
        return top + height - bar.y + gap
    }
}
