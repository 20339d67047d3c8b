import QtQuick
import QtQuick.Controls

// The leading control of a page's title bar: a back arrow on wide windows (when showBack),
// the "Inventories" menu button opening the shell's drawer on narrow ones.
Item {
    property bool showBack: false
    signal back()
}
