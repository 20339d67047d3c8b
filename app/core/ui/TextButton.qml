import QtQuick
import QtQuick.Controls
import Corvane

// A text button showing its label as written.
Button {
    flat: true
    font.capitalization: Font.MixedCase
}
