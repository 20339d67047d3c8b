import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// "/settings" and "/accept-invite": theme, inventories, e-mail opt-ins, invites, account and
// version. Flows and rules live in SettingsScreenState and the two card states.
ScreenPage {
    id: page
    objectName: "settingsScreen"
    title: "Settings"
    // Set by the route: "/accept-invite" opens with the token input focused.
    property bool inviteFocus: false
    readonly property alias screenState: screen

    SettingsScreenState {
        id: screen
        objectName: "settingsState"
        inviteFocus: page.inviteFocus
    }

    function focusInvite() {
        tokenField.forceActiveFocus()
        const y = tokenField.mapToItem(body, 0, 0).y
        scroller.contentY = Math.max(0, Math.min(y - 160, scroller.contentHeight - scroller.height))
    }

    Flickable {
        id: scroller
        objectName: "settingsScroller"
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: body.implicitHeight + 2 * Theme.spaceL
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: body
            x: (scroller.width - width) / 2
            y: Theme.spaceL
            width: Math.min(640, scroller.width - 2 * Theme.spaceL)
            spacing: Theme.spaceS

            SectionHeading { Layout.topMargin: 0; text: "Appearance" }
            AppCard {
                Layout.fillWidth: true
                ColumnLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: Theme.spaceS
                    Label {
                        text: "Theme"
                        textFormat: Text.PlainText
                        font.weight: Font.DemiBold
                    }
                    SegmentedChoice {
                        objectName: "themeChoice"
                        Layout.fillWidth: true
                        objectNamePrefix: "theme_"
                        options: [{ text: "System", value: ThemeMode.System },
                                  { text: "Light", value: ThemeMode.Light },
                                  { text: "Dark", value: ThemeMode.Dark }]
                        value: screen.themeMode
                        onChosen: (v) => screen.setTheme(v)
                    }
                    Label {
                        objectName: "themeLine"
                        Layout.fillWidth: true
                        text: screen.themeLine
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Theme.onSurfaceVariant
                    }
                }
            }

            SectionHeading { text: "Inventories" }
            AppCard {
                Layout.fillWidth: true
                padding: Theme.spaceS
                ColumnLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 0
                    SettingsRow {
                        objectName: "settingsCreateInventory"
                        iconName: "add_business"
                        title: "Create inventory"
                        subtitle: "Start a new stock workspace"
                        onClicked: screen.createInventory()
                    }
                    SettingsRow {
                        objectName: "settingsClearSelection"
                        iconName: "deselect"
                        title: "Clear inventory selection"
                        subtitle: "Stay in the app with no inventory selected"
                        onClicked: screen.clearSelection()
                    }
                    SettingsRow {
                        objectName: "settingsRenameInventory"
                        visible: screen.showRename
                        enabled: !screen.renaming
                        iconName: "edit"
                        title: "Rename inventory…"
                        subtitle: screen.renameSubtitle
                        onClicked: screen.renameInventory()
                    }
                    SettingsRow {
                        objectName: "settingsLeaveInventory"
                        visible: screen.showLeave
                        enabled: !screen.leaving
                        iconName: "logout"
                        title: "Leave inventory"
                        subtitle: screen.leaveSubtitle
                        onClicked: screen.leaveInventory()
                    }
                    SettingsRow {
                        objectName: "settingsDeleteInventory"
                        visible: screen.showDelete
                        enabled: !screen.deleting
                        iconName: "delete"
                        danger: true
                        title: "Delete this inventory"
                        subtitle: screen.deleteSubtitle
                        onClicked: screen.deleteInventory()
                    }
                }
            }

            SectionHeading { text: "Email notifications" }
            Label {
                Layout.fillWidth: true
                text: "All optional emails are off by default. Turn on only what you want — avoids spam. Invite emails to new staff are sent when Team creates an invite (if Resend is configured), not controlled here."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.onSurfaceVariant
            }
            NotificationPrefsCard { Layout.fillWidth: true }

            SectionHeading { text: "Invites" }
            AppCard {
                Layout.fillWidth: true
                ColumnLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: Theme.spaceS
                    Label {
                        Layout.fillWidth: true
                        text: "If a manager sent you an invite, paste the token here. Your account email must match the invited email. Managers create invites under Team (email is tried automatically when configured)."
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                    }
                    Label {
                        Layout.leftMargin: 12
                        text: "Invite token"
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.textLabel
                        color: tokenField.activeFocus ? Theme.primary : Theme.onSurfaceVariant
                    }
                    // A plain Flickable, not a ScrollView: a ScrollView takes every wheel turn over
                    // it, so the page would not scroll under the pointer. This one only scrolls when
                    // a long paste has lines to scroll.
                    Item {
                        Layout.fillWidth: true
                        // Two to four lines; a longer paste scrolls inside.
                        Layout.preferredHeight: Math.min(Math.max(tokenField.implicitHeight, 2 * tokenScroll.lineHeight + tokenScroll.padding2),
                                                         4 * tokenScroll.lineHeight + tokenScroll.padding2)
                    Flickable {
                        id: tokenScroll
                        anchors.fill: parent
                        readonly property real lineHeight: tokenMetrics.lineSpacing
                        readonly property real padding2: tokenField.topPadding + tokenField.bottomPadding
                        clip: true
                        interactive: contentHeight > height + 1
                        boundsBehavior: Flickable.StopAtBounds
                        ScrollBar.vertical: ScrollBar { visible: tokenScroll.interactive }
                        TextArea.flickable: TextArea {
                            id: tokenField
                            objectName: "settingsInviteToken"
                            placeholderText: "Paste token here"
                            placeholderTextColor: Theme.onSurfaceVariant
                            wrapMode: TextEdit.WrapAnywhere
                            textFormat: TextEdit.PlainText
                            enabled: !screen.busy
                            text: screen.inviteToken
                            onTextChanged: if (text !== screen.inviteToken) screen.inviteToken = text
                            leftPadding: 12
                            rightPadding: 12
                            topPadding: 10
                            bottomPadding: 10
                            background: null
                            FontMetrics { id: tokenMetrics; font: tokenField.font }
                            // Once the page is in its window, so the focus sticks; scrolled into view.
                            Component.onCompleted: if (page.inviteFocus) Qt.callLater(page.focusInvite)
                        }
                    }
                    // The outline around the box, not around the text that may scroll in it.
                    Rectangle {
                        anchors.fill: parent
                        radius: Theme.inputRadius
                        color: "transparent"
                        border.width: tokenField.activeFocus ? 2 : 1
                        border.color: tokenField.activeFocus ? Theme.primary : Theme.outline
                    }
                    }
                    Label {
                        objectName: "settingsInviteError"
                        Layout.fillWidth: true
                        visible: screen.errorText !== ""
                        text: screen.errorText
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 6
                        elide: Text.ElideRight
                        color: Theme.error
                    }
                    Label {
                        objectName: "settingsInviteInfo"
                        Layout.fillWidth: true
                        visible: screen.infoText !== ""
                        text: screen.infoText
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Theme.primary
                    }
                    RingButton {
                        objectName: "settingsAcceptInvite"
                        text: "Accept invite"
                        ringIcon: "mail"
                        busy: screen.busy
                        onClicked: screen.acceptInvite()
                    }
                }
            }

            SectionHeading { text: "Account" }
            Label {
                Layout.fillWidth: true
                text: "Your sign-in identity for Corvane"
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.onSurfaceVariant
            }
            AccountSettingsCard { Layout.fillWidth: true }

            SectionHeading { text: "About" }
            AppCard {
                objectName: "aboutVersionCard"
                Layout.fillWidth: true
                RowLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: Theme.spaceM
                    Icon { name: "info"; color: Theme.onSurfaceVariant }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            text: "Corvane"
                            textFormat: Text.PlainText
                            font.weight: Font.DemiBold
                        }
                        Label {
                            objectName: "aboutVersion"
                            Layout.fillWidth: true
                            text: screen.versionText
                            textFormat: Text.PlainText
                            color: Theme.onSurfaceVariant
                        }
                    }
                }
            }
        }
    }
}
