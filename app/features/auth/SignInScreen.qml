import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

Page {
    id: page
    objectName: "signInScreen"
    property alias screenState: screen

    SignInScreenState {
        id: screen
        objectName: "signInState"
    }

    AuthCard {
        anchors.fill: parent

        Label {
            Layout.fillWidth: true
            text: "Corvane"
            font.pixelSize: Theme.textHeadline
            horizontalAlignment: Text.AlignHCenter
        }
        Label {
            Layout.fillWidth: true
            text: "Sign in to manage stock"
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        AppTextField {
            id: email
            objectName: "signInEmail"
            Layout.fillWidth: true
            label: "Email"
            leftPadding: 40
            inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
            onTextChanged: screen.email = text
            onAccepted: password.focusInput()
            FieldIcon { name: "mail" }
        }
        PasswordField {
            id: password
            objectName: "signInPassword"
            Layout.fillWidth: true
            label: "Password"
            hidden: screen.passwordHidden
            onToggleHidden: screen.togglePasswordHidden()
            onTextChanged: screen.password = text
            onSubmitted: screen.submit()
        }
        TextButton {
            objectName: "signInForgotPassword"
            Layout.alignment: Qt.AlignRight
            flat: true
            text: "Forgot password?"
            enabled: !screen.busy
            onClicked: screen.go("/forgot-password")
        }
        MessageTexts {
            objectName: "signIn"
            Layout.fillWidth: true
            errorText: screen.errorText
        }
        BusyButton {
            objectName: "signInSubmit"
            Layout.fillWidth: true
            label: "Sign in"
            busy: screen.busy
            onClicked: screen.submit()
        }
        OutlinedButton {
            objectName: "signInCreateAccount"
            Layout.fillWidth: true
            text: "Create an account"
            enabled: !screen.busy
            onClicked: screen.go("/signup")
        }
        TextButton {
            objectName: "signInInviteCode"
            Layout.alignment: Qt.AlignHCenter
            flat: true
            text: "Have an invite code?"
            enabled: !screen.busy
            onClicked: screen.go("/signup?invite=1")
        }
        TextButton {
            objectName: "signInEmailHelp"
            Layout.alignment: Qt.AlignHCenter
            flat: true
            text: "Forgot which email I used?"
            enabled: !screen.busy
            onClicked: screen.showEmailHelp()
        }
    }
}
