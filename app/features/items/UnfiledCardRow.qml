import QtQuick
import QtQuick.Controls
import Corvane

// The loose items' cards of the pinned strip, scrolling sideways.
ListView {
    id: cardRow
    objectName: "pinnedUnfiledList"
    required property var home

    orientation: ListView.Horizontal
    spacing: Theme.spaceS
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    model: KeyedListModel {
        keyRole: "id"
        rows: home.looseItems
    }
    ScrollBar.horizontal: ScrollBar { objectName: "pinnedUnfiledScrollBar"; policy: ScrollBar.AsNeeded }
    // Moves the row sideways by `pixels` (a wheel turn), within its ends.
    function scrollBy(pixels) {
        const end = originX + contentWidth - width
        contentX = Math.max(originX, Math.min(contentX + pixels, Math.max(originX, end)))
    }
    // Every loose item is reachable: the end of the row reads the next page.
    onAtXEndChanged: if (atXEnd && count > 0 && home.looseHasMore) home.loadMoreLoose()
    footer: Item {
        width: home.looseLoadingMore ? 40 : 0
        height: cardRow.height
        BusyIndicator {
            anchors.centerIn: parent
            height: 24
            visible: home.looseLoadingMore
            running: visible
        }
    }
    delegate: UnfiledChipCard {
        required property var row
        item: row
        home: cardRow.home
        height: Math.min(cardRow.height, 56)
    }
}
