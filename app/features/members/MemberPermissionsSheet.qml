import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// A staff member's eight permissions, edited on a copy. Opened by name with args {member};
// answers true once saved. Closing without saving discards the copy.
BottomSheet {
    id: sheet
    objectName: "memberPermissionsSheet"

    MemberPermissionsSheetState {
        id: perms
        objectName: "memberPermissionsState"
        member: (sheet.args && sheet.args.member) || ({})
        onSaved: sheet.done(true)
    }

    closePolicy: perms.busy ? Popup.NoAutoClose : (Popup.CloseOnEscape | Popup.CloseOnPressOutside)
    interactive: !perms.busy
    onAboutToHide: if (answer === undefined) answer = false

    contentItem: Flickable {
        implicitHeight: column.implicitHeight + 20 + bottomRoom
        contentHeight: column.implicitHeight + 20 + bottomRoom
        readonly property real bottomRoom: Qt.inputMethod.keyboardRectangle.height + 24
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: column
            width: Math.min(parent.width - 48, 560)
            x: Math.max(24, (parent.width - width) / 2)
            y: 20
            spacing: Theme.spaceS

            Label {
                objectName: "permissionsTitle"
                Layout.fillWidth: true
                text: perms.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.textTitleLarge
            }
            Label {
                Layout.fillWidth: true
                text: "Staff only. Toggle what they can do without making them admin."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.onSurfaceVariant
            }
            Repeater {
                model: KeyedListModel { keyRole: "key"; rows: perms.switches }
                delegate: RowLayout {
                    required property var row
                    Layout.fillWidth: true
                    spacing: Theme.spaceM
                    Label {
                        Layout.fillWidth: true
                        text: row.label
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                    }
                    Switch {
                        objectName: "permission_" + row.key
                        checked: row.on
                        enabled: !perms.busy
                        Accessible.name: row.label
                        onToggled: perms.toggle(row.key, checked)
                    }
                }
            }
            RingButton {
                objectName: "permissionsSave"
                Layout.topMargin: Theme.spaceS
                Layout.alignment: Qt.AlignRight
                text: "Save permissions"
                ringIcon: "save"
                busy: perms.busy
                onClicked: perms.save()
            }
        }
    }
}
