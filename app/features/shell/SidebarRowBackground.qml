import QtQuick
import QtQuick.Controls.Material
import QtQuick.Templates as T

// The background of a sidebar row: the list highlight for the current choice and the
// Material hover/press tint, without the ripple item an ItemDelegate carries. A tree of
// folders has many rows, and each ripple costs a node (and, drawn in software, a buffer
// the size of the row's diagonal) whether it ever shows or not.
Rectangle {
    // The row (an ItemDelegate) this is the background of.
    required property T.ItemDelegate control
    readonly property bool active: control.enabled && (control.down || control.visualFocus || control.hovered)

    color: control.highlighted ? (active ? Qt.tint(control.Material.listHighlightColor, control.Material.rippleColor)
                                         : control.Material.listHighlightColor)
                               : (active ? control.Material.rippleColor : "transparent")
}
