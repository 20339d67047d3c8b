import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// The e-mail opt-ins. Every change saves at once; the controls wait while it does.
AppCard {
    id: card
    objectName: "notificationPrefsCard"

    NotificationPrefsCardState {
        id: prefs
        objectName: "notificationPrefsState"
    }

    component PrefSwitch: RowLayout {
        id: prefRow
        property alias title: titleLabel.text
        property alias subtitle: subtitleLabel.text
        property alias checked: toggle.checked
        property alias switchName: toggle.objectName
        signal toggled(bool on)
        Layout.fillWidth: true
        spacing: Theme.spaceM
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                id: titleLabel
                Layout.fillWidth: true
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }
            Label {
                id: subtitleLabel
                Layout.fillWidth: true
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.textLabel
                color: Theme.onSurfaceVariant
            }
        }
        Switch {
            id: toggle
            enabled: !prefs.busy
            Accessible.name: titleLabel.text
            onToggled: prefRow.toggled(checked)
        }
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: Theme.spaceS

        BusyIndicator {
            objectName: "notificationPrefsLoading"
            Layout.alignment: Qt.AlignHCenter
            visible: prefs.loading
            running: visible
        }
        Label {
            objectName: "notificationPrefsLoadError"
            Layout.fillWidth: true
            visible: prefs.loadError !== ""
            text: prefs.loadError
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.error
            font.pixelSize: 13
        }
        ColumnLayout {
            Layout.fillWidth: true
            visible: prefs.hasData
            spacing: Theme.spaceS

            PrefSwitch {
                switchName: "prefLowStock"
                title: "Low-stock digest"
                subtitle: "Summary of items at or below minimum. Off by default."
                checked: prefs.lowStockEnabled
                onToggled: (on) => prefs.setLowStockEnabled(on)
            }
            ColumnLayout {
                objectName: "prefFrequencyBox"
                Layout.fillWidth: true
                Layout.leftMargin: Theme.spaceM
                visible: prefs.lowStockEnabled
                spacing: 2
                RowLayout {
                    Layout.fillWidth: true
                    spacing: Theme.spaceM
                    Label {
                        text: "How often"
                        textFormat: Text.PlainText
                    }
                    AppComboBox {
                        id: frequency
                        objectName: "prefFrequency"
                        enabled: !prefs.busy
                        textRole: "text"
                        valueRole: "value"
                        model: [{ text: "Daily", value: "daily" }, { text: "Weekly", value: "weekly" }]
                        currentIndex: prefs.lowStockFrequency === "daily" ? 0 : 1
                        onActivated: prefs.setLowStockFrequency(currentValue)
                    }
                }
                Label {
                    Layout.fillWidth: true
                    text: "Sent at most this often (when digests go live)"
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.textLabel
                    color: Theme.onSurfaceVariant
                }
            }
            PrefSwitch {
                switchName: "prefJobClosed"
                title: "Job closed"
                subtitle: "When a job is closed — materials list ready for office. Off by default."
                checked: prefs.jobClosedEnabled
                onToggled: (on) => prefs.setJobClosedEnabled(on)
            }
            PrefSwitch {
                switchName: "prefTransferReceipt"
                title: "Transfer receipts"
                subtitle: "After a stock transfer completes. Off by default."
                checked: prefs.transferReceiptEnabled
                onToggled: (on) => prefs.setTransferReceiptEnabled(on)
            }
            Label {
                Layout.fillWidth: true
                Layout.topMargin: Theme.spaceS
                text: "Emails go to your signed-in account address. Transfer receipts and job-closed notices send when those events happen (if you opted in). Low-stock digests need the low-stock-digest function on a schedule (see docs). All default off to avoid spam."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.textLabel
                color: Theme.onSurfaceVariant
            }
            ProgressBar {
                objectName: "notificationPrefsSaving"
                Layout.fillWidth: true
                visible: prefs.busy
                indeterminate: true
            }
            Label {
                objectName: "notificationPrefsError"
                Layout.fillWidth: true
                visible: prefs.errorText !== ""
                text: prefs.errorText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.error
            }
            Label {
                objectName: "notificationPrefsInfo"
                Layout.fillWidth: true
                visible: prefs.infoText !== ""
                text: prefs.infoText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.primary
            }
        }
    }
}
