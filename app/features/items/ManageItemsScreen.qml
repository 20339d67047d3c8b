import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// "Manage items": every top-level item of the inventory, A to Z, filtered by the backend as
// the user types and read page by page as the list scrolls, with buttons to change an item's
// photo, edit it or open it. The list creates only the rows it
// shows, so only their photos are signed. Rules and flows live in ManageItemsScreenState.
ScreenPage {
    id: page
    objectName: "manageItemsScreen"
    title: "Manage items"
    readonly property alias screenState: manage

    ManageItemsScreenState {
        id: manage
        objectName: "manageItemsState"
    }

    actions: [
        IconButton {
            objectName: "manageInventoryList"
            iconName: "list"
            label: "Inventory list"
            onClicked: manage.go("/home")
        },
        IconButton {
            objectName: "manageNewItemAction"
            visible: manage.mayManageItems
            iconName: "add"
            label: "New item"
            onClicked: manage.newItem()
        }
    ]

    Label {
        objectName: "manageNoInventory"
        anchors.centerIn: parent
        visible: !manage.hasMembership
        text: "Select an inventory first."
        textFormat: Text.PlainText
        color: Theme.onSurfaceVariant
    }

    ColumnLayout {
        anchors.fill: parent
        visible: manage.hasMembership
        spacing: Theme.spaceS

        AppTextField {
            id: search
            objectName: "manageSearch"
            Layout.fillWidth: true
            Layout.maximumWidth: 720
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: Theme.spaceM
            Layout.leftMargin: Theme.spaceL
            Layout.rightMargin: Theme.spaceL
            label: "Search items"
            placeholderText: floating ? "Name or SKU" : label
            leftPadding: 40
            maximumLength: 200
            text: manage.searchText
            onTextChanged: manage.searchText = text
            Icon {
                x: 10
                y: search.topInset + (search.height - search.topInset - height) / 2
                name: "search"
                size: Theme.iconSizeSmall
            }
        }
        Label {
            objectName: "manageCapNotice"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spaceL
            Layout.rightMargin: Theme.spaceL
            visible: manage.capNotice !== ""
            text: manage.capNotice
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.textLabel
            color: Theme.onSurfaceVariant
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                objectName: "manageLoading"
                anchors.centerIn: parent
                visible: manage.loading
                running: visible
            }
            Label {
                objectName: "manageError"
                anchors.centerIn: parent
                width: Math.min(parent.width - 2 * Theme.spaceL, 560)
                visible: !manage.loading && manage.loadError !== ""
                text: manage.loadError
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                color: Theme.error
            }
            Label {
                objectName: "manageEmpty"
                anchors.centerIn: parent
                width: Math.min(parent.width - 2 * Theme.spaceL, 560)
                visible: !manage.loading && manage.loadError === "" && manage.count === 0
                text: manage.emptyText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                color: Theme.onSurfaceVariant
            }

            ListView {
                id: list
                objectName: "manageList"
                anchors.fill: parent
                visible: !manage.loading && manage.loadError === ""
                clip: true
                spacing: Theme.spaceS
                // Only the rows on screen (and a little beyond) exist and sign their photos.
                cacheBuffer: 200
                topMargin: Theme.spaceS
                bottomMargin: manage.mayManageItems ? 88 : Theme.spaceL
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                model: manage.items
                // Every item is reachable: the end of the list reads the next page.
                onAtYEndChanged: if (atYEnd && count > 0) manage.loadMore()
                footer: Item {
                    width: list.width
                    height: manage.loadingMore ? 48 : 0
                    BusyIndicator {
                        objectName: "manageLoadingMore"
                        anchors.centerIn: parent
                        visible: manage.loadingMore
                        running: visible
                    }
                }
                readonly property real rowWidth: Math.min(width - 2 * Theme.spaceL, 960)
                delegate: ManageItemRow {
                    x: (list.width - width) / 2
                    width: list.rowWidth
                    screen: manage
                }
            }
        }
    }

    RoundButton {
        objectName: "manageNewItemFab"
        visible: manage.hasMembership && manage.mayManageItems
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: Theme.spaceL
        width: 56
        height: 56
        highlighted: true
        Accessible.name: "New item"
        ToolTip.visible: hovered
        ToolTip.text: "New item"
        contentItem: Item {
            Icon {
                anchors.centerIn: parent
                name: "add"
                color: Theme.onPrimary
            }
        }
        onClicked: manage.newItem()
    }
}
