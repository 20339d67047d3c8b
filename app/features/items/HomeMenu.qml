import QtQuick
import QtQuick.Controls
import Corvane

// The home screen's "More options" menu. The screen loads this file the first time the menu
// opens; `page` is the home screen (its entries, its width class and what a choice does).
AppMenu {
    id: menu
    required property var page

    component HomeMenuItem: MenuItem {
        property string value
        objectName: "homeMenu_" + value
        visible: menu.page.menuHas(value)
        height: visible ? implicitHeight : 0
        onTriggered: menu.page.menuChosen(value)
    }

    objectName: "homeMenu"
    y: parent.height
    HomeMenuItem { value: "all_folders"; text: "All folders" }
    HomeMenuItem { value: "settings"; text: "Settings" }
    MenuSeparator {
        visible: menu.page.narrow
        height: visible ? implicitHeight : 0
    }
    HomeMenuItem { value: "folders"; text: "Manage folders" }
    HomeMenuItem { value: "manage_items"; text: "Manage items" }
    HomeMenuItem { value: "team"; text: "Team" }
    HomeMenuItem { value: "history"; text: "Stock history" }
    HomeMenuItem { value: "jobs"; text: "Jobs" }
    HomeMenuItem { value: "shop_station"; text: "Shop station" }
    HomeMenuItem { value: "stock_count"; text: "Count stock" }
    HomeMenuItem { value: "export_csv"; text: "Export inventory CSV" }
    HomeMenuItem { value: "import_csv"; text: "Import inventory CSV" }
    HomeMenuItem { value: "csv_template"; text: "Download CSV template" }
    HomeMenuItem { value: "low_stock_pdf"; text: "Low stock PDF" }
    HomeMenuItem { value: "low_stock_pdf_save"; text: "Save low stock PDF…" }
    HomeMenuItem { value: "pdf"; text: "Full inventory PDF" }
    HomeMenuItem { value: "pdf_save"; text: "Save inventory PDF…" }
    HomeMenuItem { value: "receipts"; text: "Transfer receipts" }
    MenuSeparator {}
    HomeMenuItem {
        value: "signout"
        text: "Sign out"
        objectName: "homeSignOut"
    }
}
