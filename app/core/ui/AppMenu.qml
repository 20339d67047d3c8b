import QtQuick
import QtQuick.Controls

// A pop-up menu as wide as its longest entry (Material's fixed width cuts long entries off),
// never narrower than the style's default.
// An entry whose action changes the entries themselves (a row rebuilt, a role changed) runs it
// through closeThen: the menu closes first and the action follows once it is gone, so the menu
// never refills under the pointer.
//   MenuItem { onTriggered: menu.closeThen(() => screen.act(id)) }
Menu {
    id: menu
    property var pendingAction: null

    function closeThen(action) {
        pendingAction = action
        close()
    }

    onClosed: {
        const action = pendingAction
        pendingAction = null
        if (action)
            action()
    }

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
