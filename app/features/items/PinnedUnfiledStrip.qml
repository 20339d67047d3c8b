import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// The loose items (in no folder), pinned under the list as cards that scroll sideways. The
// whole bar takes dropped items out of their folder while a drag is on.
Rectangle {
    id: strip
    objectName: "pinnedUnfiledStrip"
    required property var home
    // Compact when the window is wider than tall or lower than 700.
    readonly property bool compact: Window.window ? (Window.width > Window.height || Window.height < 700) : true
    readonly property bool unfiledScope: home.scopeKind === 1
    readonly property real listHeight: unfiledScope ? (compact ? 64 : 140) : (compact ? 56 : 88)

    implicitHeight: header.implicitHeight + listHeight + Theme.spaceS
    color: drop.containsDrag || (home.mayMoveItems && home.draggingItemId !== "")
           ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.12)
           : Theme.surfaceContainerLow

    Rectangle {
        width: parent.width
        height: 1
        color: Theme.secondary
    }
    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: Theme.spaceL
        anchors.rightMargin: Theme.spaceL
        anchors.topMargin: Theme.spaceXs
        spacing: 0
        RowLayout {
            id: header
            spacing: Theme.spaceS
            Icon {
                name: "inbox"
                size: Theme.iconSizeSmall
                color: Theme.onSurfaceVariant
            }
            Label {
                text: "Items not in a folder"
                textFormat: Text.PlainText
                font.pixelSize: Theme.textLabel
                font.weight: Font.DemiBold
                color: Theme.onSurfaceVariant
            }
            Label {
                objectName: "pinnedUnfiledCount"
                visible: strip.home.looseLoaded
                text: String(strip.home.looseTotal >= 0 ? strip.home.looseTotal : strip.home.looseItems.length)
                textFormat: Text.PlainText
                font.pixelSize: Theme.textLabel
                color: Theme.onSurfaceVariant
            }
        }
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: strip.listHeight
            BusyIndicator {
                anchors.centerIn: parent
                height: 24
                running: !strip.home.looseLoaded && strip.home.looseError === ""
                visible: running
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                visible: strip.home.looseError !== ""
                text: "Could not load list"
                textFormat: Text.PlainText
                color: Theme.error
            }
            Label {
                objectName: "pinnedUnfiledEmpty"
                anchors.verticalCenter: parent.verticalCenter
                visible: strip.home.looseLoaded && strip.home.looseItems.length === 0
                text: "No loose items — everything is in a folder"
                textFormat: Text.PlainText
                color: Theme.onSurfaceVariant
            }
            // The cards (and their types) are made once the loose items first answer, beside
            // the page rather than before its first picture; they stay through reloads.
            OnceLoader {
                id: cards
                anchors.fill: parent
                anchors.topMargin: Theme.spaceXs
                startWhen: strip.home.looseLoaded
                Component.onCompleted: setSource("UnfiledCardRow.qml", {home: strip.home})
            }
            // A plain (vertical) mouse wheel scrolls the row sideways; clicks go through.
            MouseArea {
                objectName: "pinnedUnfiledWheel"
                anchors.fill: cards
                acceptedButtons: Qt.NoButton
                onWheel: (wheel) => {
                    if (cards.item)
                        cards.item.scrollBy(wheel.angleDelta.y !== 0 ? -wheel.angleDelta.y : -wheel.angleDelta.x)
                }
            }
        }
    }
    DropArea {
        id: drop
        anchors.fill: parent
        enabled: strip.home.mayMoveItems
        keys: ["corvane/item"]
        onDropped: (event) => {
            const id = event.source && event.source.dragItemId ? event.source.dragItemId : ""
            if (id !== "") {
                event.accept()
                strip.home.itemDropped(id, "")
            }
        }
    }
}
