import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Corvane

// A dialog's buttons: "Cancel" on the left of the action, the action on the right. While
// `busy` the action shows a progress ring and neither button reacts, so a double click or
// Enter sends once.
//   footer: DialogFooter { actionLabel: "Create"; busy: state.busy; onAccepted: state.submit(); onCanceled: dialog.done(false) }
RowLayout {
    id: footer
    property string actionLabel: "OK"
    property string cancelLabel: "Cancel"
    property bool busy: false
    property bool actionEnabled: true
    property bool destructive: false
    property string cancelObjectName: "dialogCancel"
    property string actionObjectName: "dialogConfirm"
    signal accepted()
    signal canceled()

    spacing: Theme.spaceS
    Item { Layout.fillWidth: true }
    Button {
        objectName: footer.cancelObjectName
        flat: true
        font.capitalization: Font.MixedCase
        text: footer.cancelLabel
        enabled: !footer.busy
        onClicked: footer.canceled()
    }
    Button {
        id: action
        objectName: footer.actionObjectName
        Layout.rightMargin: Theme.spaceL
        flat: true
        font.capitalization: Font.MixedCase
        text: footer.busy ? "" : footer.actionLabel
        enabled: footer.actionEnabled && !footer.busy
        Material.foreground: footer.destructive ? Theme.error : Theme.primary
        onClicked: footer.accepted()
        BusyIndicator {
            anchors.centerIn: parent
            width: 24
            height: 24
            running: footer.busy
            visible: footer.busy
        }
    }
}
