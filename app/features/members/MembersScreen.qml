import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// "/members": members of the selected inventory, and for those allowed the invite form, the
// pending invites and each member's menu. Rules and flows live in MembersScreenState.
ScreenPage {
    id: page
    objectName: "membersScreen"
    title: screen.title
    readonly property alias screenState: screen

    MembersScreenState {
        id: screen
        objectName: "membersState"
    }

    actions: [
        IconButton {
            objectName: "membersRefresh"
            visible: screen.hasMembership
            iconName: "refresh"
            label: "Refresh"
            onClicked: screen.refreshAll()
        }
    ]

    Label {
        objectName: "membersNoInventory"
        anchors.centerIn: parent
        visible: !screen.hasMembership
        text: "Select an inventory first."
        textFormat: Text.PlainText
        color: Theme.onSurfaceVariant
    }

    component Avatar: Rectangle {
        property string initial
        implicitWidth: 40
        implicitHeight: 40
        radius: 20
        color: Theme.primaryContainer
        Label {
            anchors.centerIn: parent
            text: parent.initial
            textFormat: Text.PlainText
            color: Theme.onPrimaryContainer
            font.weight: Font.DemiBold
        }
    }

    component NoteCard: AppCard {
        property alias title: noteTitle.text
        property alias text: noteText.text
        property bool danger: false
        Layout.fillWidth: true
        ColumnLayout {
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 4
            Label {
                id: noteTitle
                Layout.fillWidth: true
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.weight: Font.DemiBold
                color: danger ? Theme.error : Theme.onSurface
            }
            Label {
                id: noteText
                Layout.fillWidth: true
                visible: text !== ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.onSurfaceVariant
            }
        }
    }

    Flickable {
        id: scroller
        objectName: "membersScroller"
        anchors.fill: parent
        visible: screen.hasMembership
        clip: true
        contentWidth: width
        contentHeight: body.implicitHeight + 2 * Theme.spaceL
        boundsBehavior: Flickable.DragAndOvershootBounds
        ScrollBar.vertical: ScrollBar {}
        // Pull to refresh: past the top by 72 and let go.
        onDragEnded: if (contentY < -72) screen.refreshAll()

        ColumnLayout {
            id: body
            x: (scroller.width - width) / 2
            y: Theme.spaceL
            width: Math.min(720, scroller.width - 2 * Theme.spaceL)
            spacing: Theme.spaceS

            Label {
                objectName: "membersInventoryName"
                Layout.fillWidth: true
                text: screen.inventoryName
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.textTitleLarge
            }
            Label {
                objectName: "membersIntro"
                Layout.fillWidth: true
                text: screen.introText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.onSurfaceVariant
            }

            SectionHeading { text: "Members" }
            BusyIndicator {
                objectName: "membersLoading"
                Layout.alignment: Qt.AlignHCenter
                visible: screen.membersLoading
                running: visible
            }
            NoteCard {
                objectName: "membersErrorCard"
                visible: screen.membersError !== ""
                danger: true
                title: "Could not load members"
                text: screen.membersError
            }
            NoteCard {
                objectName: "membersEmptyCard"
                visible: screen.membersEmpty
                title: "No members found"
            }
            Repeater {
                model: KeyedListModel { keyRole: "id"; rows: screen.memberRows }
                delegate: AppCard {
                    id: memberCard
                    required property var row
                    required property int index
                    objectName: "memberCard" + index
                    Layout.fillWidth: true
                    padding: Theme.spaceM
                    RowLayout {
                        anchors.left: parent.left
                        anchors.right: parent.right
                        spacing: Theme.spaceM
                        Avatar { initial: memberCard.row.initial }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label {
                                objectName: "memberTitle"
                                Layout.fillWidth: true
                                text: memberCard.row.title
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.weight: Font.DemiBold
                            }
                            Label {
                                objectName: "memberSubtitle"
                                Layout.fillWidth: true
                                text: memberCard.row.subtitle
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                color: Theme.onSurfaceVariant
                            }
                        }
                        BusyIndicator {
                            objectName: "memberBusy"
                            Layout.preferredWidth: 24
                            Layout.preferredHeight: 24
                            visible: memberCard.row.busy
                            running: visible
                        }
                        AppChip {
                            objectName: "memberRoleChip"
                            visible: !screen.canManage
                            checkable: false
                            enabled: false
                            text: memberCard.row.roleLabel
                        }
                        IconButton {
                            objectName: "memberMenu"
                            visible: screen.canManage
                            enabled: !memberCard.row.busy
                            iconName: "more_vert"
                            label: "Member actions"
                            onClicked: memberMenu.open()
                            AppMenu {
                                id: memberMenu
                                objectName: "memberMenuPopup"
                                // Wide enough for "Remove from inventory", opening leftwards.
                                width: 248
                                x: parent.width - width
                                y: parent.height
                                Instantiator {
                                    model: memberCard.row.menu
                                    delegate: MenuItem {
                                        required property var modelData
                                        objectName: "memberMenu_" + modelData.value
                                        text: modelData.text
                                        enabled: modelData.enabled
                                        // The action rebuilds this row and its entries.
                                        onTriggered: {
                                            const id = memberCard.row.id
                                            const value = modelData.value
                                            memberMenu.closeThen(() => screen.memberAction(id, value))
                                        }
                                    }
                                    onObjectAdded: (index, object) => memberMenu.insertItem(index, object)
                                    onObjectRemoved: (index, object) => memberMenu.removeItem(object)
                                }
                            }
                        }
                    }
                }
            }

            OutlinedButton {
                objectName: "membersLeave"
                visible: screen.showLeave
                enabled: !screen.leaving
                text: "Leave inventory"
                iconName: "logout"
                onClicked: screen.leaveInventory()
            }

            ColumnLayout {
                objectName: "inviteSection"
                Layout.fillWidth: true
                visible: screen.canInvite
                spacing: Theme.spaceS

                SectionHeading { text: "Invite someone" }
                AppCard {
                    Layout.fillWidth: true
                    ColumnLayout {
                        anchors.left: parent.left
                        anchors.right: parent.right
                        spacing: Theme.spaceM
                        AppTextField {
                            id: emailField
                            objectName: "inviteEmail"
                            Layout.fillWidth: true
                            label: "Email"
                            placeholderText: floating ? "Must match their account email" : label
                            inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                            maximumLength: 320
                            enabled: !screen.busy
                            text: screen.inviteEmail
                            onTextEdited: screen.inviteEmail = text
                            onAccepted: screen.invite()
                        }
                        SegmentedChoice {
                            objectName: "inviteRoleChoice"
                            Layout.fillWidth: true
                            objectNamePrefix: "inviteRole_"
                            enabled: !screen.busy
                            options: [{ text: "Staff", value: "staff" }, { text: "Admin", value: "admin" }]
                            value: screen.inviteRole
                            onChosen: (v) => screen.inviteRole = v
                        }
                        RingButton {
                            objectName: "inviteCreate"
                            text: "Create invite token"
                            ringIcon: "person_add"
                            busy: screen.busy
                            onClicked: screen.invite()
                        }
                        Label {
                            objectName: "inviteFormError"
                            Layout.fillWidth: true
                            visible: screen.errorText !== ""
                            text: screen.errorText
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: Theme.error
                        }
                        Rectangle {
                            objectName: "inviteTokenBox"
                            Layout.fillWidth: true
                            visible: screen.showTokenBox
                            implicitHeight: tokenColumn.implicitHeight + 2 * Theme.spaceM
                            radius: Theme.cardRadius
                            color: Theme.surfaceContainer
                            border.width: 1
                            border.color: Theme.outlineVariant
                            ColumnLayout {
                                id: tokenColumn
                                x: Theme.spaceM
                                y: Theme.spaceM
                                width: parent.width - 2 * Theme.spaceM
                                spacing: Theme.spaceS
                                Label {
                                    objectName: "inviteTokenTitle"
                                    Layout.fillWidth: true
                                    text: screen.tokenBoxTitle
                                    textFormat: Text.PlainText
                                    wrapMode: Text.WrapAnywhere
                                    font.weight: Font.DemiBold
                                }
                                Label {
                                    Layout.fillWidth: true
                                    text: screen.tokenHelpText
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    color: Theme.onSurfaceVariant
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    visible: screen.emailError !== ""
                                    spacing: 4
                                    Label {
                                        Layout.fillWidth: true
                                        text: "Email error (stays until next invite):"
                                        textFormat: Text.PlainText
                                        color: Theme.error
                                        font.weight: Font.DemiBold
                                    }
                                    TextEdit {
                                        objectName: "inviteEmailError"
                                        Layout.fillWidth: true
                                        readOnly: true
                                        selectByMouse: true
                                        textFormat: TextEdit.PlainText
                                        wrapMode: TextEdit.Wrap
                                        color: Theme.error
                                        selectionColor: Theme.primary
                                        selectedTextColor: Theme.onPrimary
                                        text: screen.emailError
                                    }
                                    TextButton {
                                        objectName: "inviteCopyEmailError"
                                        text: "Copy email error"
                                        onClicked: screen.copyEmailError()
                                    }
                                }
                                TextEdit {
                                    objectName: "inviteToken"
                                    Layout.fillWidth: true
                                    visible: screen.lastToken !== ""
                                    readOnly: true
                                    selectByMouse: true
                                    textFormat: TextEdit.PlainText
                                    wrapMode: TextEdit.WrapAnywhere
                                    font.family: "monospace"
                                    color: Theme.onSurface
                                    selectionColor: Theme.primary
                                    selectedTextColor: Theme.onPrimary
                                    text: screen.lastToken
                                }
                                OutlinedButton {
                                    objectName: "inviteCopyToken"
                                    visible: screen.lastToken !== ""
                                    text: "Copy token"
                                    iconName: "content_copy"
                                    onClicked: screen.copyToken()
                                }
                            }
                        }
                    }
                }

                SectionHeading { text: "Pending invites" }
                ProgressBar {
                    objectName: "invitesLoading"
                    Layout.fillWidth: true
                    visible: screen.invitesLoading
                    indeterminate: true
                }
                Label {
                    objectName: "invitesError"
                    Layout.fillWidth: true
                    visible: screen.invitesError !== ""
                    text: screen.invitesError
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.error
                }
                NoteCard {
                    objectName: "invitesEmptyCard"
                    visible: screen.invitesEmpty
                    title: "No pending invites"
                    text: "New invites appear here until accepted."
                }
                Repeater {
                    model: KeyedListModel { keyRole: "id"; rows: screen.inviteRows }
                    delegate: AppCard {
                        id: inviteCard
                        required property var row
                        required property int index
                        objectName: "inviteCard" + index
                        Layout.fillWidth: true
                        padding: Theme.spaceM
                        RowLayout {
                            anchors.left: parent.left
                            anchors.right: parent.right
                            spacing: Theme.spaceM
                            Icon {
                                objectName: "inviteIcon"
                                name: inviteCard.row.expired ? "timer_off" : "mark_email_unread"
                                color: inviteCard.row.expired ? Theme.error : Theme.onSurfaceVariant
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                Label {
                                    objectName: "inviteCardEmail"
                                    Layout.fillWidth: true
                                    text: inviteCard.row.email
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.weight: Font.DemiBold
                                }
                                Label {
                                    objectName: "inviteCardLine"
                                    Layout.fillWidth: true
                                    text: inviteCard.row.line
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    color: Theme.onSurfaceVariant
                                }
                            }
                            IconButton {
                                objectName: "inviteCopyRowToken"
                                visible: inviteCard.row.hasToken
                                iconName: "content_copy"
                                label: "Copy token"
                                onClicked: screen.copyInviteToken(inviteCard.row.id)
                            }
                            IconButton {
                                objectName: "inviteResend"
                                enabled: !inviteCard.row.busy && !screen.busy
                                iconName: "forward_to_inbox"
                                label: "Resend invite"
                                onClicked: screen.resendInvite(inviteCard.row.id)
                            }
                            IconButton {
                                objectName: "inviteCancel"
                                enabled: !inviteCard.row.busy
                                iconName: "close"
                                label: "Cancel invite"
                                onClicked: screen.cancelInvite(inviteCard.row.id)
                            }
                        }
                    }
                }
            }
        }
    }
}
