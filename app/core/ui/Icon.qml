import QtQuick
import Corvane

// A Material icon by name: Icon { name: "mail" }. Decorative to assistive technology; the
// control it sits in carries the accessible name.
Text {
    id: icon
    property string name
    property int size: Theme.iconSize

    width: size
    height: size
    font.family: Icons.family
    font.pixelSize: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    textFormat: Text.PlainText
    color: Theme.onSurfaceVariant
    text: name === "" ? "" : Icons.glyph(name)
    Accessible.ignored: true
}
