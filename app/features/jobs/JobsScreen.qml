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

        // The open jobs, then the closed ones, each under its heading, made as they scroll
        // into view.
        ListView {
            id: list
            objectName: "jobsList"
            anchors.fill: parent
            visible: jobs.hasMembership && !jobs.loading && jobs.listError === "" && !jobs.empty
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            spacing: Theme.spaceS
            readonly property real columnWidth: Math.min(width - 2 * Theme.spaceL, 840)
            readonly property real columnX: Math.max(Theme.spaceL, (width - columnWidth) / 2)

            header: Item {
                width: list.width
                height: intro.implicitHeight + Theme.spaceL
                Label {
                    id: intro
                    x: list.columnX
                    y: Theme.spaceL
                    width: list.columnWidth
                    text: "Open jobs can be selected when removing stock or transferring. Multiple crews can use different jobs at the same time — materials only record when a job is chosen."
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.onSurfaceVariant
                }
            }
            footer: Item { width: list.width; height: 80 + Theme.spaceL }
            model: KeyedListModel {
                keyRole: "id"
                rows: {
                    const open = jobs.openRows
                    const closed = jobs.closedRows
                    let all = []
                    if (open.length > 0)
                        all.push({id: "heading:open", heading: "Open", objectName: "jobsOpenHeading", top: Theme.spaceM})
                    all = all.concat(open)
                    if (closed.length > 0)
                        all.push({id: "heading:closed", heading: "Closed", objectName: "jobsClosedHeading",
                                  top: open.length > 0 ? Theme.spaceXl : Theme.spaceM})
                    return all.concat(closed)
                }
            }
            delegate: Loader {
                id: entry
                required property var row
                x: list.columnX
                width: list.columnWidth
                sourceComponent: row.heading ? headingComponent : cardComponent
                Component {
                    id: headingComponent
                    Label {
                        objectName: entry.row.objectName
                        topPadding: entry.row.top
                        text: entry.row.heading
                        font.pixelSize: Theme.textTitleMedium
                        font.weight: Font.DemiBold
                    }
                }
                Component {
                    id: cardComponent
                    JobCard {
                        row: entry.row
                        onOpen: jobs.openJob(entry.row.id)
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
