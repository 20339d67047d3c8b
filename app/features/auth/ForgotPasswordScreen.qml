import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

Page {
    id: page
    objectName: "forgotPasswordScreen"
    property alias screenState: screen

    ForgotPasswordScreenState {
        id: screen
        objectName: "forgotPasswordState"
    }

    header: AppBar {
        title: "Reset password"
        leading: IconButton {
            objectName: "forgotPasswordBack"
            iconName: "arrow_back"
            label: "Back to sign in"
            onClicked: screen.go("/signin")
        }
    }

    AuthCard {
        anchors.fill: parent

        Label {
            Layout.fillWidth: true
            text: "Forgot password"
            font.pixelSize: Theme.textTitleLarge
        }
        Label {
            Layout.fillWidth: true
            text: "We will email a secure link to set a new password. The link opens Corvane (web) so you can finish here."
            wrapMode: Text.Wrap
        }
        AppTextField {
            objectName: "forgotPasswordEmail"
            Layout.fillWidth: true
            label: "Account email"
            leftPadding: 40
            inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
            onTextChanged: screen.email = text
            onAccepted: screen.submit()
            FieldIcon { name: "mail" }
        }
        MessageTexts {
            objectName: "forgotPassword"
            Layout.fillWidth: true
            errorText: screen.errorText
            infoText: screen.infoText
        }
        BusyButton {
            objectName: "forgotPasswordSubmit"
            Layout.fillWidth: true
            label: "Send reset link"
            busy: screen.busy
            onClicked: screen.submit()
        }
        TextButton {
            objectName: "forgotPasswordSignIn"
            Layout.alignment: Qt.AlignHCenter
            flat: true
            text: "Back to sign in"
            enabled: !screen.busy
            onClicked: screen.go("/signin")
        }
    }
}
