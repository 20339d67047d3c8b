import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

AppDialog {
    id: dialog
    objectName: "emailHelpDialog"
    title: "Forgot email?"

    // Sized from the text only, never from the dialog's own height (that was a binding loop).
    ScrollView {
        width: dialog.availableWidth
        height: Math.min(helpText.implicitHeight, 360)
        implicitWidth: width
        implicitHeight: height
        contentWidth: width
        clip: true
        Label {
            id: helpText
            objectName: "emailHelpText"
            width: dialog.availableWidth
            wrapMode: Text.Wrap
            text: "You sign in with the email address on your account — there is no separate username.\n\nTry:\n• The email used when the account was created\n• The address on a Team invite or invite email\n• Work vs personal email if you might have used either\n\nAn admin can check Team for member emails, or send a new invite to the correct address.\n\nFor privacy reasons the app cannot look up accounts by name alone."
        }
    }

    footer: RowLayout {
        Item { Layout.fillWidth: true }
        TextButton {
            objectName: "emailHelpOk"
            Layout.rightMargin: 16
            flat: true
            text: "OK"
            onClicked: dialog.done(true)
        }
    }
}
