import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// Every job of every inventory the user belongs to, open ones first, and "New job". The
// rules live in JobsScreenState.
ScreenPage {
    id: page
    objectName: "jobsScreen"
    title: "Jobs"
    readonly property alias screenState: jobs

    JobsScreenState {
        id: jobs
        objectName: "jobsState"
    }

    actions: [
        IconButton {
            objectName: "jobsRefresh"
            iconName: "refresh"
            label: "Refresh"
            onClicked: jobs.refresh()
        }
    ]

    component CentredText: Label {
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * Theme.spaceL, 560)
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        color: Theme.onSurfaceVariant
    }

    Item {
        anchors.fill: parent

        CentredText {
            objectName: "jobsNoInventory"
            visible: !jobs.hasMembership
            text: "Select an inventory first."
        }
        BusyIndicator {
            objectName: "jobsLoading"
            anchors.centerIn: parent
            visible: jobs.hasMembership && jobs.loading
            running: visible
        }
        CentredText {
            objectName: "jobsError"
            visible: jobs.hasMembership && !jobs.loading && jobs.listError !== ""
            text: jobs.listError + (jobs.listNeedsMigration
                                    ? "\n\nIf this fails with a missing table, run migration 20260733000019_jobs.sql in Supabase."
                                    : "")
            color: Theme.error
        }
        ColumnLayout {
            objectName: "jobsEmpty"
            anchors.centerIn: parent
            width: Math.min(parent.width - 2 * Theme.spaceL, 560)
            visible: jobs.hasMembership && jobs.empty
            spacing: Theme.spaceM
            Icon {
                Layout.alignment: Qt.AlignHCenter
                name: "work"
                size: Theme.iconSizeHero
                color: Theme.onSurfaceVariant
            }
            Label {
                Layout.fillWidth: true
                text: "No jobs yet.\nJobs are shared across all your inventories (e.g. Shop and Truck). Create an open job, then choose it when removing stock or running a stock transfer to record materials."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                color: Theme.onSurfaceVariant
            }
        }

        Flickable {
            id: list
            objectName: "jobsList"
            anchors.fill: parent
            visible: jobs.hasMembership && !jobs.loading && jobs.listError === "" && !jobs.empty
            contentHeight: column.implicitHeight + 2 * Theme.spaceL + 80
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: column
                width: Math.min(list.width - 2 * Theme.spaceL, 840)
                x: Math.max(Theme.spaceL, (list.width - width) / 2)
                y: Theme.spaceL
                spacing: Theme.spaceS

                Label {
                    Layout.fillWidth: true
                    text: "Open jobs can be selected when removing stock or transferring. Multiple crews can use different jobs at the same time — materials only record when a job is chosen."
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.onSurfaceVariant
                }
                Label {
                    objectName: "jobsOpenHeading"
                    visible: jobs.openRows.length > 0
                    Layout.topMargin: Theme.spaceM
                    text: "Open"
                    font.pixelSize: Theme.textTitleMedium
                    font.weight: Font.DemiBold
                }
                Repeater {
                    model: KeyedListModel { keyRole: "id"; rows: jobs.openRows }
                    delegate: JobCard {
                        Layout.fillWidth: true
                        onOpen: jobs.openJob(row.id)
                    }
                }
                Label {
                    objectName: "jobsClosedHeading"
                    visible: jobs.closedRows.length > 0
                    Layout.topMargin: jobs.openRows.length > 0 ? Theme.spaceXl : Theme.spaceM
                    text: "Closed"
                    font.pixelSize: Theme.textTitleMedium
                    font.weight: Font.DemiBold
                }
                Repeater {
                    model: KeyedListModel { keyRole: "id"; rows: jobs.closedRows }
                    delegate: JobCard {
                        Layout.fillWidth: true
                        onOpen: jobs.openJob(row.id)
                    }
                }
            }
        }

        ExtendedFab {
            objectName: "jobsNewJob"
            visible: jobs.hasMembership
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: Theme.spaceL
            text: "New job"
            iconName: "add"
            enabled: !jobs.busy
            onClicked: jobs.createJob()
        }
    }
}
