import QtQuick
import QtQuick.Controls

// A pop-up menu as wide as its longest entry (Material's fixed width cuts long entries off),
// never narrower than the style's default.
Menu {
    width: {
        let widest = 0
        for (let i = 0; i < count; ++i) {
            const entry = itemAt(i)
            if (entry && entry.visible)
                widest = Math.max(widest, entry.implicitWidth)
        }
        return Math.max(implicitWidth, widest + leftPadding + rightPadding)
    }
}
