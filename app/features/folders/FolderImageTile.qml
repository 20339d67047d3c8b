import QtQuick
import Corvane

// A folder's picture from storage (signed on demand, cropped to fill, clipped to `radius`):
// a progress ring while it is signed and loaded, and a folder icon when there is none or it
// cannot be had. Sized by its width and height, or by the layout.
ItemImageView {
    id: tile
    objectName: "folderImageTile"
    // The path shown: resolveFolderDisplayImagePath, worked out by the screen's state from
    // the folder, all folders and the inventory's catalog. Empty: no picture.
    property string path: ""

    imagePath: path
    boxHeight: 0
    implicitWidth: 0
    implicitHeight: 0
    color: Theme.primaryContainer
    placeholderIcon: "folder"
    placeholderIconSize: Math.max(1, Math.min(40, Math.min(width, height) * 0.85))
    placeholderIconColor: Theme.onPrimaryContainer
}
