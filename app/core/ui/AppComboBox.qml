import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Corvane

// A drop-down showing its choice and its entries as written: plain text, with an "&" shown as
// it is (the style's entries would take it for a keyboard mnemonic). The model is a list of
// objects whose `textRole` gives the text, or a list of texts.
ComboBox {
    id: box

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
