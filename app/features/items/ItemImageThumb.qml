import QtQuick
import Corvane

// An item's photo as a square thumbnail (48 on the home cards, 36 on loose items).
ItemImageView {
    property real size: 48
    objectName: "itemImageThumb"
    square: true
    side: size
    cornerRadius: 8
    fit: StorageImage.Cover
}
