import QtQuick
import Corvane

// A Material icon at the start of a text input: FieldIcon { name: "mail" }.
Icon {
    x: 12
    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
    anchors.verticalCenterOffset: parent && parent.topInset ? parent.topInset / 2 : 0
    size: 20
}
