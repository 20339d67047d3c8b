import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Corvane

// The snack bar's text, its action and its close button, for the notice showing now. The
// buttons take no focus: a click on them leaves the focus in the field of a sheet underneath.
RowLayout {
    spacing: 8

    Label {
        objectName: "snackBarText"
        Layout.fillWidth: true
        text: NoticeHost.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pointSize: Theme.snackBarFontPointSize
        color: Theme.snackBarText
    }
    Button {
        objectName: "snackBarAction"
        visible: NoticeHost.actionLabel !== ""
        text: NoticeHost.actionLabel
        flat: true
        focusPolicy: Qt.NoFocus
        Material.foreground: enabled ? Theme.snackBarAction : Theme.snackBarDisabledAction
        onClicked: NoticeHost.triggerAction()
    }
    IconButton {
        objectName: "snackBarClose"
        // A notice with an action stays until used or closed here.
        visible: NoticeHost.actionLabel !== ""
        iconName: "close"
        label: "Dismiss"
        iconColor: Theme.snackBarText
        focusPolicy: Qt.NoFocus
        onClicked: NoticeHost.dismiss()
    }
}
