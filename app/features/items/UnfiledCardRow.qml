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
    delegate: UnfiledChipCard {
        required property var row
        item: row
        home: cardRow.home
        height: Math.min(cardRow.height, 56)
    }
}
