import QtQuick
import Corvane

// A material line's photo, 48 × 48 with rounded corners, scaled to cover: a spinner while
// its address is signed or it loads, a broken-image icon when it fails to load, an
// image-not-available icon when there is no address.
ItemImageView {
    id: thumb
    objectName: "materialThumb"
    square: true
    side: 48
    cornerRadius: 8
    fit: StorageImage.Cover
    placeholderIcon: noAddress ? "image_not_supported" : "broken_image"
    placeholderIconSize: 22
}
