import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Corvane

// Which admins may view the current inventory's transfer receipts. Opened by name with args
// {organizationId, viewerIds}; answers true once saved, nothing when cancelled. The rules live
// in ReceiptAccessDialogState.
AppDialog {
    id: dialog
    objectName: "receiptAccessDialog"
    title: "Receipt access"
    width: Math.min(parent ? parent.width - 48 : 360, 360)
    height: parent ? Math.min(implicitHeight, parent.height - 48) : implicitHeight
    closePolicy: access.busy ? Popup.NoAutoClose : Popup.CloseOnEscape

    ReceiptAccessDialogState {
        id: access
        objectName: "receiptAccessState"
        organizationId: dialog.args.organizationId || ""
        viewerIds: dialog.args.viewerIds || []
        onSaved: dialog.done(true)
    }

    contentItem: Flickable {
        id: scroller
        implicitWidth: column.implicitWidth
        implicitHeight: column.implicitHeight
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: scroller.width
            spacing: Theme.spaceS
            Label {
                Layout.fillWidth: true
                text: "Choose which admins can view transfer receipts. If none are checked, all admins can view."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }
            BusyIndicator {
                objectName: "receiptAccessLoading"
                visible: !access.membersLoaded
                running: visible
                Layout.alignment: Qt.AlignHCenter
            }
            Repeater {
                model: KeyedListModel { keyRole: "userId"; rows: access.admins }
                delegate: CheckDelegate {
                    required property var row
                    objectName: "receiptViewer_" + row.userId
                    Layout.fillWidth: true
                    // The style puts the tick box at the right edge only for a delegate with a
                    // text (the content item below draws it); without one it is centred.
                    text: row.label
                    checked: row.checked
                    enabled: !access.busy
                    onToggled: access.setTicked(row.userId, checked)
                    contentItem: ColumnLayout {
                        spacing: 0
                        Label {
                            Layout.fillWidth: true
                            rightPadding: 48
                            text: row.label
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                        }
                        Label {
                            Layout.fillWidth: true
                            rightPadding: 48
                            text: row.email || ""
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: Theme.textLabel
                            color: Theme.onSurfaceVariant
                        }
                    }
                }
            }
            Label {
                objectName: "receiptAccessError"
                visible: access.errorText !== ""
                Layout.fillWidth: true
                text: access.errorText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.error
            }
        }
    }

    footer: RowLayout {
        spacing: Theme.spaceS
        Item { Layout.fillWidth: true }
        Button {
            objectName: "receiptAccessCancel"
            flat: true
            font.capitalization: Font.MixedCase
            text: "Cancel"
            enabled: !access.busy
            onClicked: dialog.done(undefined)
        }
        Button {
            objectName: "receiptAccessSave"
            Layout.rightMargin: Theme.spaceL
            flat: true
            font.capitalization: Font.MixedCase
            text: access.busy ? "" : "Save"
            enabled: access.saveEnabled
            Material.foreground: Theme.primary
            onClicked: access.save()
            BusyIndicator {
                anchors.centerIn: parent
                width: 24
                height: 24
                running: access.busy
                visible: access.busy
            }
        }
    }
}
