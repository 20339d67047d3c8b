import QtQuick
import QtQuick.Controls
import Corvane

// An item's photo from storage: a small progress ring while its address is signed or the
// picture loads, then the picture, or an image icon when there is none or it cannot be had.
// A picture that fails to load is signed once more (addresses expire after an hour).
Rectangle {
    id: view
    objectName: "itemImageView"

    // The stored object path; empty: no photo.
    property string imagePath: ""
    // The box: with `square`, `side` (when given) or `boxHeight` both ways; otherwise
    // `boxWidth` (when given; else whatever the layout gives) by `boxHeight`.
    property real boxWidth: -1
    property real boxHeight: 120
    property bool square: false
    property real side: -1
    property real cornerRadius: 0
    property int fit: StorageImage.Cover
    // The placeholder: what FolderImageTile changes.
    property string placeholderIcon: "image"
    property real placeholderIconSize: Math.max(1, Math.round(0.35 * extent))
    property color placeholderIconColor: Theme.onSurfaceVariant

    readonly property real extent: square ? (side > 0 ? side : boxHeight) : boxHeight
    readonly property bool signing: imagePath !== "" && signed.loading
    readonly property bool loading: signing || picture.status === StorageImage.Loading
    readonly property bool hasPicture: picture.status === StorageImage.Ready
    // No address to load: no path, or signing it gave none.
    readonly property bool noAddress: imagePath === "" || (!signed.loading && signed.hasValue && !signed.value)
    // One fresh address per path after a failed load; a second failure shows the placeholder.
    property string resignedPath: ""

    implicitWidth: square ? extent : Math.max(0, boxWidth)
    implicitHeight: extent
    radius: cornerRadius
    color: Theme.surfaceContainerHighest

    Watch {
        id: signed
        provider: view.imagePath !== "" ? "signedUrlProvider" : ""
        arg: view.imagePath
    }
    StorageImage {
        id: picture
        objectName: "itemImagePicture"
        anchors.fill: parent
        cacheKey: view.imagePath
        // Empty while a new signing runs, so the same address is fetched again afterwards.
        source: view.imagePath !== "" && !signed.loading && signed.hasValue && signed.value ? signed.value : ""
        fillMode: view.fit
        radius: view.radius
        visible: status === StorageImage.Ready
        onStatusChanged: {
            if (status === StorageImage.Error && view.resignedPath !== view.imagePath) {
                view.resignedPath = view.imagePath
                signed.invalidate()
            }
        }
    }
    // Built only while loading: a grid of folders and items would otherwise carry one
    // (stopped) ring per tile.
    Loader {
        objectName: "itemImageProgress"
        anchors.centerIn: parent
        width: Math.max(16, Math.min(32, Math.min(view.width, view.height) * 0.5))
        height: width
        active: view.loading
        visible: active
        sourceComponent: BusyIndicator {
            running: true
        }
    }
    Icon {
        objectName: "itemImagePlaceholder"
        anchors.centerIn: parent
        visible: !view.loading && !view.hasPicture
        name: view.placeholderIcon
        size: view.placeholderIconSize
        color: view.placeholderIconColor
    }
}
