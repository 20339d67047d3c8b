import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// Who is signed in, and the account's actions (all waiting while one runs).
AppCard {
    id: card
    objectName: "accountSettingsCard"

    AccountSettingsCardState {
        id: account
        objectName: "accountSettingsState"
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.bottomMargin: Theme.spaceS
            spacing: Theme.spaceM
            Rectangle {
                width: 40
                height: 40
                radius: 20
                color: Theme.primaryContainer
                Icon {
                    anchors.centerIn: parent
                    name: "person"
                    color: Theme.onPrimaryContainer
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    objectName: "accountName"
                    Layout.fillWidth: true
                    text: account.nameLine
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.weight: Font.DemiBold
                }
                Label {
                    objectName: "accountEmail"
                    Layout.fillWidth: true
                    text: account.emailLine
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.onSurfaceVariant
                }
            }
            BusyIndicator {
                objectName: "accountBusy"
                Layout.preferredWidth: 24
                Layout.preferredHeight: 24
                visible: account.busy
                running: visible
            }
        }
        SettingsRow {
            objectName: "accountEditName"
            enabled: !account.busy
            iconName: "badge"
            title: "Edit display name"
            subtitle: "Shown to teammates where available"
            onClicked: account.editDisplayName()
        }
        SettingsRow {
            objectName: "accountChangePassword"
            enabled: !account.busy
            iconName: "lock"
            title: "Change password"
            subtitle: "Set a new password now (stay signed in)"
            onClicked: account.changePassword()
        }
        SettingsRow {
            objectName: "accountResetLink"
            enabled: !account.busy
            iconName: "mail"
            title: "Email me a password reset link"
            subtitle: "Opens New password screen from the email link"
            onClicked: account.emailResetLink()
        }
        SettingsRow {
            objectName: "accountSignOut"
            enabled: !account.busy
            iconName: "logout"
            title: "Sign out"
            danger: true
            onClicked: account.signOut()
        }
    }
}
