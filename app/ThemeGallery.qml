import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Corvane

// Material controls in the application's theme, for checking the colours by eye.
ThemedWindow {
    id: window
    title: "Corvane"

    header: AppBar {
        title: "Corvane"
        leading: IconButton { iconName: "menu"; label: "Menu" }
        actions: IconButton { iconName: "more_vert"; label: "More" }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        RowLayout {
            spacing: 12
            FilledButton { text: "Add item" }
            Button { text: "Outlined"; flat: true }
            Button { text: "Tonal"; Material.background: Theme.secondaryContainer; Material.foreground: Theme.onSecondaryContainer }
            Button { text: "Tertiary"; Material.background: Theme.tertiary; Material.foreground: Theme.onTertiary }
            RoundButton { highlighted: true; contentItem: Icon { name: "add"; color: Theme.onPrimary } }
        }
        RowLayout {
            spacing: 12
            Switch { text: "Switch"; checked: true }
            CheckBox { text: "Check box"; checked: true }
            RadioButton { text: "Radio"; checked: true }
            Slider { value: 0.6 }
            ProgressBar { value: 0.4 }
        }
        RowLayout {
            spacing: 12
            AppTextField { label: "Search by name or SKU"; Layout.preferredWidth: 300 }
            AppTextField { label: "Name"; text: "Hex bolts M8"; Layout.preferredWidth: 200 }
            ComboBox { model: ["Main warehouse", "Shop"] }
            Repeater {
                model: [["Primary", Theme.primary, Theme.onPrimary], ["Secondary", Theme.secondary, Theme.onSecondary],
                        ["Tertiary", Theme.tertiary, Theme.onTertiary], ["Error", Theme.error, Theme.onError],
                        ["Container", Theme.primaryContainer, Theme.onPrimaryContainer]]
                Rectangle {
                    width: 96; height: 40; radius: 8
                    color: modelData[1]
                    Label { anchors.centerIn: parent; text: modelData[0]; color: modelData[2] }
                }
            }
        }
        RowLayout {
            spacing: 8
            AppChip { text: "All items"; checked: true }
            AppChip { text: "Needs restock" }
            AppChip { text: "Loose items"; secondaryText: "12" }
        }
        TabBar {
            TabButton { text: "Items"; width: implicitWidth }
            TabButton { text: "Folders"; width: implicitWidth }
            TabButton { text: "History"; width: implicitWidth }
        }
        AppCard {
            Layout.preferredWidth: Theme.formWidth
            ColumnLayout {
                Label { text: "Hex bolts M8"; font.bold: true }
                Label { text: "SKU BOLT-M8 · 24 in stock"; color: Theme.onSurfaceVariant }
                Label { text: "Low stock"; color: Theme.error }
            }
        }
        Item { Layout.fillHeight: true }
    }

    Component.onCompleted: NoticeHost.showWithAction("Added “Hex bolts M8” to transfer list", "Transfer")
}
