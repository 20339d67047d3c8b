import QtQuick
import QtQuick.Controls
import Corvane

// A folder's picture from storage (signed on demand, cropped to fill), or a folder icon when
// it has none or the picture cannot be had.
Rectangle {
    id: tile
    objectName: "folderImageTile"
    // The stored object path (resolveFolderDisplayImagePath); empty: no picture.
    property string path: ""
    readonly property bool hasPicture: image.status === Image.Ready

    color: Theme.surfaceContainerHigh
    clip: true

    Watch {
        id: signed
        provider: tile.path !== "" ? "signedUrlProvider" : ""
        arg: tile.path
    }
    Image {
        id: image
        objectName: "folderImage"
        anchors.fill: parent
        source: signed.hasValue && signed.value ? signed.value : ""
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        cache: true
        sourceSize.width: 360
        sourceSize.height: 360
    }
    Icon {
        anchors.centerIn: parent
        visible: !tile.hasPicture
        name: "folder"
        size: Math.min(48, tile.height * 0.5)
        color: Theme.onSurfaceVariant
    }
}
