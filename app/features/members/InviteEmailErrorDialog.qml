import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// The invite exists but its e-mail did not go out. "Copy error" copies and keeps the dialog
// open; "OK" closes it. args: {email, error}.
AppDialog {
    id: dialog
    objectName: "inviteEmailErrorDialog"
    title: "Invite email failed"

    ScrollView {
        width: parent ? parent.width : implicitWidth
        height: Math.min(messageText.implicitHeight, 320)
        clip: true
        TextEdit {
            id: messageText
            objectName: "inviteEmailErrorText"
            width: dialog.availableWidth
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            color: Theme.onSurface
            selectionColor: Theme.primary
            selectedTextColor: Theme.onPrimary
            text: "Invite for " + (dialog.args.email || "") + " was created, but the email was not sent.\n\nError:\n"
                  + (dialog.args.error || "")
                  + "\n\nCopy the invite token from the Team page and send it yourself, or fix Resend / Edge Function setup.\n\nCheck: Supabase → Edge Functions → send-invite → Logs\nand Resend → Logs."
        }
    }

    footer: DialogButtonBox {
        TextButton {
            objectName: "inviteEmailErrorCopy"
            text: "Copy error"
            DialogButtonBox.buttonRole: DialogButtonBox.ActionRole
            onClicked: TeamClipboard.copy(dialog.args.error || "", "Error copied")
        }
        TextButton {
            objectName: "inviteEmailErrorOk"
            text: "OK"
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            onClicked: dialog.done(true)
        }
    }
}
