import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// The invite exists but its e-mail did not go out. "Copy error" copies and keeps the dialog
// open; "OK" closes it. args: {email, error, message}.
AppDialog {
    id: dialog
    objectName: "inviteEmailErrorDialog"
    title: "Invite email failed"

    // Scrolls when the text is long. Inside a layout: a lone flickable as the dialog's content
    // sizes the dialog from itself and loops.
    ColumnLayout {
        width: parent ? parent.width : 400
        Flickable {
            id: scroll
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(messageText.implicitHeight, 320)
            contentHeight: messageText.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            TextEdit {
                id: messageText
                objectName: "inviteEmailErrorText"
                width: scroll.width
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                color: Theme.onSurface
                selectionColor: Theme.primary
                selectedTextColor: Theme.onPrimary
                text: dialog.args.message || ""
            }
        }
    }

    footer: RowLayout {
        spacing: Theme.spaceS
        Item { Layout.fillWidth: true }
        TextButton {
            objectName: "inviteEmailErrorCopy"
            text: "Copy error"
            onClicked: TeamClipboard.copy(dialog.args.error || "", "Error copied")
        }
        TextButton {
            objectName: "inviteEmailErrorOk"
            Layout.rightMargin: 16
            text: "OK"
            onClicked: dialog.done(true)
        }
    }
}
