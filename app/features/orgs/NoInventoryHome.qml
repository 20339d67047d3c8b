import QtQuick
import QtQuick.Controls
import Corvane

// "/home" without a selected inventory: welcome or chooser, create, accept an invite.
Page {
    objectName: "noInventoryHome"
}
