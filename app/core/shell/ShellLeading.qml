import QtQuick
import QtQuick.Controls

// The leading control of a page's title bar: a back arrow on wide windows (when showBack),
// the "Inventories" menu button opening `drawer` on narrow ones.
Item {
    property bool showBack: false
    property var drawer: null
    signal back()
}
