import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// "/home" for a signed-in user: a simple page until the inventory screens arrive.
Page {
    id: page
    objectName: "homeGate"

    HomeGateState { id: gate }

    header: AppBar {
        title: "Corvane"
        actions: [
            ToolButton {
                objectName: "homeChangePassword"
                text: "Change password"
                onClicked: gate.push("/settings/password")
            },
            ToolButton {
                objectName: "homeSignOut"
                text: "Sign out"
                onClicked: gate.signOut()
            }
        ]
    }

    Label {
        objectName: "homeSignedInAs"
        anchors.centerIn: parent
        width: Math.min(420, page.width - 32)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: gate.userEmail
        color: Theme.onSurfaceVariant
    }
}
