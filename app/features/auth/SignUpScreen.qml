import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

Page {
    id: page
    objectName: "signUpScreen"
    // Opened through "/signup?invite=1": the invite field starts shown.
    property bool invite: false
    property alias screenState: screen

    SignUpScreenState {
        id: screen
        objectName: "signUpState"
    }
    Component.onCompleted: screen.inviteShown = page.invite

    readonly property string passwordHint: "Min 8 · upper · lower · number · symbol"
    readonly property string passwordHelper: "At least 8 characters, including one uppercase letter, one lowercase letter, one number, and one symbol (e.g. !@#$%^&* — same rules as server Auth)."

    AuthCard {
        anchors.fill: parent

        Label {
            Layout.fillWidth: true
            text: "Create account"
            font.pixelSize: Theme.textHeadlineSmall
            horizontalAlignment: Text.AlignHCenter
        }
        Label {
            Layout.fillWidth: true
            text: "Corvane"
            font.pixelSize: Theme.textLabel
            horizontalAlignment: Text.AlignHCenter
        }
        AppTextField {
            objectName: "signUpDisplayName"
            Layout.fillWidth: true
            label: "Display name (optional)"
            leftPadding: 40
            inputMethodHints: Qt.ImhNone
            onTextChanged: screen.displayName = text
            FieldIcon { name: "badge" }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            AppTextField {
                objectName: "signUpEmail"
                Layout.fillWidth: true
                label: "Email"
                leftPadding: 40
                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                onTextChanged: screen.email = text
                FieldIcon { name: "mail" }
            }
            Label {
                Layout.fillWidth: true
                Layout.leftMargin: 12
                text: "This is your sign-in email (no separate username)."
                wrapMode: Text.Wrap
                font.pixelSize: Theme.textLabel
                color: Theme.onSurfaceVariant
            }
        }
        PasswordField {
            objectName: "signUpPassword"
            Layout.fillWidth: true
            label: "Password"
            hint: page.passwordHint
            helperText: page.passwordHelper
            helperMaxLines: 3
            hidden: screen.passwordHidden
            onToggleHidden: screen.togglePasswordHidden()
            onTextChanged: screen.password = text
            // Enter does nothing here.
        }
        ColumnLayout {
            visible: screen.inviteShown
            Layout.fillWidth: true
            spacing: 4
            AppTextArea {
                id: inviteField
                objectName: "signUpInviteToken"
                Layout.fillWidth: true
                label: "Invite token (optional)"
                hint: "Paste the invite token from your manager"
                maxLines: 4
                minLines: 2
                area.leftPadding: 40
                text: screen.inviteToken
                area.onTextChanged: if (area.text !== screen.inviteToken) screen.inviteToken = area.text
                Icon {
                    name: "key"
                    size: 20
                    x: 12
                    y: inviteField.area.topPadding + (inviteField.lineHeight - height) / 2
                    color: Theme.onSurfaceVariant
                }
            }
            Label {
                Layout.fillWidth: true
                Layout.leftMargin: 12
                text: "Your account email must match the invited email."
                wrapMode: Text.Wrap
                font.pixelSize: Theme.textLabel
                color: Theme.onSurfaceVariant
            }
            TextButton {
                objectName: "signUpHideInvite"
                Layout.alignment: Qt.AlignLeft
                flat: true
                text: "Hide invite"
                enabled: !screen.busy
                onClicked: screen.hideInvite()
            }
        }
        OutlinedButton {
            objectName: "signUpShowInvite"
            visible: !screen.inviteShown
            Layout.fillWidth: true
            iconName: "mail"
            text: "I have an invite code"
            enabled: !screen.busy
            onClicked: screen.showInvite()
        }
        MessageTexts {
            objectName: "signUp"
            Layout.fillWidth: true
            errorText: screen.errorText
            infoText: screen.infoText
        }
        BusyButton {
            objectName: "signUpSubmit"
            Layout.fillWidth: true
            label: "Create account"
            busy: screen.busy
            onClicked: screen.submit()
        }
        TextButton {
            objectName: "signUpSignIn"
            Layout.alignment: Qt.AlignHCenter
            flat: true
            text: "Already have an account? Sign in"
            enabled: !screen.busy
            onClicked: screen.go("/signin")
        }
        TextButton {
            objectName: "signUpForgotPassword"
            Layout.alignment: Qt.AlignHCenter
            flat: true
            text: "Forgot password?"
            enabled: !screen.busy
            onClicked: screen.go("/forgot-password")
        }
    }
}
