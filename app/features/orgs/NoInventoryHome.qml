import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// "/home" without a selected inventory: welcome or chooser, create, accept an invite.
Page {
    id: page
    objectName: "noInventoryHome"

    NoInventoryHomeState {
        id: screen
        objectName: "noInventoryHomeState"
    }
    Watch {
        id: memberships
        provider: "membershipsProvider"
    }
    readonly property var inventories: memberships.hasValue ? memberships.value : []
    readonly property bool hasInventories: inventories.length > 0

    header: AppBar {
        title: "Corvane"
        leading: ShellLeading {}
        actions: [
            IconButton {
                objectName: "noInventorySettings"
                iconName: "settings"
                label: "Settings"
                onClicked: screen.openSettings()
            }
        ]
    }

    BusyIndicator {
        objectName: "noInventoryLoading"
        anchors.centerIn: parent
        visible: !memberships.hasError && !memberships.hasValue
        running: visible
    }

    Label {
        objectName: "noInventoryLoadError"
        anchors.centerIn: parent
        width: Math.min(Theme.panelWidth, page.width - 32)
        visible: memberships.hasError
        text: memberships.error
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        color: Theme.error
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        visible: !memberships.hasError && memberships.hasValue
        clip: true
        contentWidth: width
        contentHeight: body.implicitHeight + 48
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: body
            x: (scroller.width - width) / 2
            y: 24
            width: Math.min(Theme.panelWidth, scroller.width - 32)
            spacing: 12

            Icon {
                Layout.alignment: Qt.AlignHCenter
                name: "inventory_2"
                size: Theme.iconSizeHero
                color: Theme.primary
            }
            Label {
                objectName: "noInventoryTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: page.hasInventories ? "Choose an inventory" : "Welcome to Corvane"
                textFormat: Text.PlainText
                font.pixelSize: Theme.textHeadlineSmall
            }
            Label {
                objectName: "noInventoryMessage"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: page.hasInventories ? "Pick an inventory from the list, or create a new one."
                                          : "Create a workspace to track stock, or paste an invite token from your manager."
                textFormat: Text.PlainText
                color: Theme.onSurfaceVariant
            }
            FilledButton {
                objectName: "noInventoryCreate"
                Layout.fillWidth: true
                Layout.topMargin: 8
                font.capitalization: Font.MixedCase
                iconName: "add"
                text: "Create inventory"
                onClicked: screen.createInventory()
            }

            Label {
                Layout.topMargin: 16
                text: "Have an invite?"
                font.pixelSize: Theme.textBodyLarge
                font.bold: true
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Label {
                    Layout.leftMargin: 12
                    text: "Invite token"
                    font.pixelSize: Theme.textLabel
                    color: tokenField.activeFocus ? Theme.primary : Theme.onSurfaceVariant
                }
                TextArea {
                    id: tokenField
                    objectName: "noInventoryInviteToken"
                    Layout.fillWidth: true
                    readonly property real lineHeight: tokenMetrics.lineSpacing
                    Layout.preferredHeight: Math.min(Math.max(implicitHeight, 2 * lineHeight + topPadding + bottomPadding),
                                                     4 * lineHeight + topPadding + bottomPadding)
                    leftPadding: 40
                    rightPadding: 12
                    topPadding: 10
                    bottomPadding: 10
                    placeholderText: "Paste invite token here"
                    placeholderTextColor: Theme.onSurfaceVariant
                    wrapMode: TextEdit.Wrap
                    text: screen.inviteToken
                    onTextChanged: if (text !== screen.inviteToken) screen.inviteToken = text
                    background: Rectangle {
                        radius: Theme.inputRadius
                        color: "transparent"
                        border.width: tokenField.activeFocus ? 2 : 1
                        border.color: tokenField.activeFocus ? Theme.primary : Theme.outline
                    }
                    FontMetrics { id: tokenMetrics; font: tokenField.font }
                    Icon {
                        x: 12
                        y: tokenField.topPadding
                        name: "key"
                        size: 20
                    }
                }
            }
            Label {
                objectName: "noInventoryError"
                Layout.fillWidth: true
                visible: screen.errorText !== ""
                text: screen.errorText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.error
            }
            Label {
                objectName: "noInventoryInfo"
                Layout.fillWidth: true
                visible: screen.infoText !== ""
                text: screen.infoText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.primary
            }
            OutlinedButton {
                id: acceptButton
                objectName: "noInventoryAccept"
                Layout.fillWidth: true
                enabled: !screen.busy
                text: "Accept invite"
                leftPadding: 44
                onClicked: screen.acceptInvite()
                Icon {
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    visible: !screen.busy
                    name: "mail"
                    size: Theme.iconSizeSmall
                    color: Theme.primary
                }
                BusyIndicator {
                    objectName: "noInventoryAcceptBusy"
                    x: 10
                    anchors.verticalCenter: parent.verticalCenter
                    width: 24
                    height: 24
                    visible: screen.busy
                    running: screen.busy
                }
            }

            Label {
                Layout.topMargin: 16
                visible: page.hasInventories
                text: "Your inventories"
                font.pixelSize: Theme.textBodyLarge
                font.bold: true
            }
            Repeater {
                model: page.inventories
                delegate: ItemDelegate {
                    required property var modelData
                    required property int index
                    objectName: "inventoryRow" + index
                    Layout.fillWidth: true
                    onClicked: screen.selectInventory(modelData.organizationId)
                    contentItem: RowLayout {
                        spacing: 16
                        Icon {
                            // Admins get a shield, staff a building.
                            name: modelData.isAdmin ? "admin_panel_settings" : "business"
                            color: Theme.primary
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label {
                                objectName: "inventoryRowName"
                                Layout.fillWidth: true
                                text: modelData.organizationName ? modelData.organizationName : "Inventory"
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: Theme.textBodyLarge
                            }
                            Label {
                                objectName: "inventoryRowRole"
                                text: modelData.isAdmin ? "Admin" : "Staff"
                                textFormat: Text.PlainText
                                color: Theme.onSurfaceVariant
                            }
                        }
                        Icon {
                            name: "chevron_right"
                        }
                    }
                }
            }
        }
    }
}
