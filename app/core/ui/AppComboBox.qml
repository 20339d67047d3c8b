import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Corvane

// A drop-down showing its choice and its entries as written: plain text, with an "&" shown as
// it is (the style's entries would take it for a keyboard mnemonic). The model is a list of
// objects whose `textRole` gives the text, or a list of texts. Outlined like AppTextField, with
// its `label` on the outline, so forms read the same in light and dark.
ComboBox {
    id: box
    property string label: ""

    topInset: label !== "" ? 6 : 0
    bottomInset: 0
    implicitHeight: 40 + topInset
    topPadding: topInset
    bottomPadding: 0

    background: Rectangle {
        y: box.topInset
        width: box.width
        height: box.height - box.topInset
        radius: Theme.inputRadius
        color: box.hovered && box.enabled ? Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.06) : "transparent"
        border.width: box.activeFocus ? 2 : 1
        border.color: !box.enabled ? Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.12)
                                   : box.activeFocus ? Theme.primary : Theme.outline

        Rectangle {
            // Gap in the outline behind the label.
            visible: box.label !== ""
            x: 8
            y: -height / 2
            width: boxLabel.implicitWidth + 8
            height: 4
            color: Theme.surface
        }
    }

    Label {
        id: boxLabel
        visible: box.label !== ""
        x: 12
        y: box.topInset - height / 2
        text: box.label
        textFormat: Text.PlainText
        font.pixelSize: Theme.textLabel
        color: box.activeFocus ? Theme.primary : Theme.onSurfaceVariant
    }

    // The text shown for one entry of the model.
    function entryText(entry) {
        if (entry === undefined || entry === null)
            return ""
        if (textRole !== "" && typeof entry === "object") {
            const text = entry[textRole]
            return text === undefined || text === null ? "" : String(text)
        }
        return String(entry)
    }

    contentItem: Label {
        leftPadding: 12
        rightPadding: box.indicator ? box.indicator.width + 8 : 8
        verticalAlignment: Text.AlignVCenter
        text: box.displayText
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: box.enabled ? box.Material.foreground : box.Material.hintTextColor
    }
    delegate: MenuItem {
        required property var modelData
        required property int index
        width: ListView.view ? ListView.view.width : box.width
        highlighted: box.highlightedIndex === index
        hoverEnabled: box.hoverEnabled
        contentItem: Label {
            text: box.entryText(modelData)
            textFormat: Text.PlainText
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            color: box.currentIndex === index ? box.Material.accentColor : box.Material.foreground
        }
    }
}
