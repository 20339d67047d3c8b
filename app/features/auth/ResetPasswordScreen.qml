import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// The recovery form ("/reset-password") and the change form of settings
// ("/settings/password").
Page {
    id: page
    objectName: "resetPasswordScreen"
    property bool changeForm: false
    property alias screenState: screen

    ResetPasswordScreenState {
        id: screen
        objectName: "resetPasswordState"
        changeForm: page.changeForm
    }

    readonly property string passwordHint: "Min 8 · upper · lower · number · symbol"
    readonly property string passwordHelper: "At least 8 characters, including one uppercase letter, one lowercase letter, one number, and one symbol (e.g. !@#$%^&* — same rules as server Auth)."

    header: AppBar {
        visible: screen.showForm
        title: page.changeForm ? "Change password" : "New password"
        // In settings the page sits in the shell (its leading control, Back/Forward); the
        // recovery form stands alone and can only be cancelled.
        leading: [
            ShellLeading {
                objectName: "resetPasswordBack"
                visible: page.changeForm
                showBack: true
                onBack: screen.back()
            },
            IconButton {
                objectName: "resetPasswordCancel"
                visible: !page.changeForm
                iconName: "close"
                label: "Cancel"
                onClicked: screen.cancel()
            }
        ]
        actions: HistoryNavButtons { visible: page.changeForm }
    }

    // Neither signed in nor recovering: explain where the form comes from.
    ColumnLayout {
        objectName: "resetPasswordExplanation"
        visible: !screen.showForm
        anchors.centerIn: parent
        width: Math.min(Theme.formWidth, page.width - 32)
        spacing: 12
        Label {
            Layout.fillWidth: true
            text: "Open the link from your password-reset email to set a new password, or request a new link from Forgot password."
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        FilledButton {
            font.capitalization: Font.MixedCase
            objectName: "resetPasswordForgot"
            Layout.alignment: Qt.AlignHCenter
            text: "Forgot password"
            onClicked: screen.go("/forgot-password")
        }
        TextButton {
            objectName: "resetPasswordSignIn"
            Layout.alignment: Qt.AlignHCenter
            flat: true
            text: "Sign in"
            onClicked: screen.go("/signin")
        }
    }

    AuthCard {
        visible: screen.showForm
        anchors.fill: parent

        Label {
            Layout.fillWidth: true
            text: page.changeForm ? "Choose a new password for your account." : "Choose a new password to finish recovery."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
        PasswordField {
            objectName: "resetNewPassword"
            Layout.fillWidth: true
            label: "New password"
            hint: page.passwordHint
            helperText: page.passwordHelper
            helperMaxLines: 3
            hidden: screen.newPasswordHidden
            onToggleHidden: screen.toggleNewPasswordHidden()
            onTextChanged: screen.newPassword = text
        }
        PasswordField {
            objectName: "resetConfirmation"
            Layout.fillWidth: true
            label: "Confirm new password"
            hidden: screen.confirmationHidden
            onToggleHidden: screen.toggleConfirmationHidden()
            onTextChanged: screen.confirmation = text
            onSubmitted: screen.submit()
        }
        MessageTexts {
            objectName: "resetPassword"
            Layout.fillWidth: true
            errorText: screen.errorText
            infoText: screen.infoText
        }
        BusyButton {
            objectName: "resetPasswordSubmit"
            Layout.fillWidth: true
            label: "Save new password"
            busy: screen.busy
            onClicked: screen.submit()
        }
    }
}
