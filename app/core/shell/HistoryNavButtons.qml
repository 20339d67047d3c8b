import QtQuick
import QtQuick.Controls

// Back and Forward over the navigation history; first among a title bar's actions.
Row {
    objectName: "historyNavButtons"
}
