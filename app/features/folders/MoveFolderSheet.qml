import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvane

// Where to move a folder: "Top level" (answers "") or another folder (answers its id), as one
// list indented by depth. Rows that cannot take the folder (where it is now, or too deep) are
// greyed. args: {title, folders: [{id, name, depth, enabled, current}], topLevelEnabled,
// topLevelCurrent, note}. The first choice is the answer: a second click while the sheet
// closes changes nothing.
BottomSheet {
    id: sheet
    objectName: "moveFolderSheet"
    height: Math.min(implicitHeight, parent ? parent.height * 0.85 : implicitHeight)

    property bool chosen: false
    function choose(id) {
        if (chosen)
            return
        chosen = true
        done(id)
    }

    contentItem: ColumnLayout {
        spacing: 0
        Label {
            objectName: "moveFolderTitle"
            Layout.fillWidth: true
            Layout.margins: Theme.spaceL
            Layout.bottomMargin: sheet.args.note ? Theme.spaceS : Theme.spaceL
            text: sheet.args.title || ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: Theme.textTitleLarge
        }
        Label {
            objectName: "moveFolderNote"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spaceL
            Layout.rightMargin: Theme.spaceL
            Layout.bottomMargin: Theme.spaceM
            visible: text !== ""
            text: sheet.args.note || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.textLabel
            color: Theme.onSurfaceVariant
        }
        ListView {
            id: list
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: contentHeight
            Layout.bottomMargin: Theme.spaceL
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: [{ id: "", name: "Top level", depth: -1, enabled: !!sheet.args.topLevelEnabled,
                      current: !!sheet.args.topLevelCurrent }].concat(sheet.args.folders || [])
            ScrollBar.vertical: ScrollBar {}
            delegate: ItemDelegate {
                required property var modelData
                objectName: modelData.id === "" ? "moveFolderToTop" : "moveFolderTo_" + modelData.id
                width: list.width
                enabled: modelData.enabled && !sheet.chosen
                leftPadding: modelData.depth < 0 ? 16 : 16 + 16 * modelData.depth
                Accessible.name: modelData.name + (modelData.current ? ", where it is now" : "")
                contentItem: RowLayout {
                    spacing: Theme.spaceS
                    IconLabel {
                        Layout.fillWidth: true
                        leading: true
                        iconName: modelData.depth < 0 ? "vertical_align_top" : "folder"
                        text: modelData.name
                        color: modelData.enabled ? Theme.onSurface
                                                 : Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.38)
                    }
                    Label {
                        visible: !!modelData.current
                        text: "Where it is now"
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.textLabel
                        color: Theme.onSurfaceVariant
                    }
                }
                onClicked: sheet.choose(modelData.id)
            }
        }
    }
}
