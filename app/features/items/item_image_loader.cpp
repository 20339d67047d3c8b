/*
 * Shows a picture fetched from an address, decoded to suit the item's box and drawn with optional
 * rounded corners. load() is the way in: it drops a running request, then uses kept bytes or
 * starts a download that ends in finished(). Both routes hand the bytes to show(), which sets
 * image_, and then call repaint() once the status is set, since repaint() and paint() depend on
 * both. Two caches are shared by all items, one for downloaded bytes and one for decoded pictures.
 */
#include "features/items/item_image_loader.h"

#include <QBuffer>
#include <QCache>
#include <QCoreApplication>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

constexpr int transferTimeoutMs = 30000;

// One manager for all items, owned by the application object. The QPointer turns null when the
// manager is destroyed, so no dangling pointer is handed out.
QNetworkAccessManager* network() {
    static QPointer<QNetworkAccessManager> manager;
    if (!manager)
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    return manager;
}

// Costs in KiB.
QCache<QString, QByteArray>& downloads() {
    // Room for 32 MiB. QCache owns what is inserted and drops the least recently used entries when
    // full.
    static QCache<QString, QByteArray> cache(32 * 1024);
    return cache;
}
QCache<QString, QImage>& pictures() {
    static QCache<QString, QImage> cache(64 * 1024);
    return cache;
}

// Rounds down but charges at least 1, so tiny entries still count: 500 bytes cost 1, 5000 bytes
// cost 4.
int kib(qsizetype bytes) {
    return static_cast<int>(std::max<qsizetype>(1, bytes / 1024));
}

}  // namespace

StorageImage::StorageImage(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    setFillColor(Qt::transparent);
    // No paint buffer until there is a picture: a box without one costs nothing to draw.
    setFlag(ItemHasContents, false);
}

StorageImage::~StorageImage() {
    // Without this the download would run on, and its reply would not be deleted because
    // finished() is no longer called.
    cancel();
}

void StorageImage::clearCache() {
    downloads().clear();
    pictures().clear();
}

void StorageImage::setSource(const QUrl& source) {
    if (source == source_)
        return;
    source_ = source;
    emit sourceChanged();
    load();
}

void StorageImage::setCacheKey(const QString& key) {
    if (key == cacheKey_)
        return;
    // Does not load by itself; the new key takes effect with the next load() or decode.
    cacheKey_ = key;
    emit cacheKeyChanged();
}

void StorageImage::setFillMode(FillMode mode) {
    if (mode == fillMode_)
        return;
    fillMode_ = mode;
    emit fillModeChanged();
    // The mode affects the decoded size, so a shown picture is decoded again. A running load picks
    // up the new mode when it reaches show().
    if (status_ == Ready)
        load();
}

void StorageImage::setRadius(qreal radius) {
    if (qFuzzyCompare(radius, radius_))
        return;
    radius_ = radius;
    emit radiusChanged();
    repaint();
}

void StorageImage::setStatus(Status status) {
    if (status == status_)
        return;
    status_ = status;
    emit statusChanged();
}

QString StorageImage::key() const {
    // Without the query, addresses of one file that differ only in their signature share a cache
    // entry.
    return cacheKey_.isEmpty() ? source_.toString(QUrl::RemoveQuery) : cacheKey_;
}

void StorageImage::componentComplete() {
    QQuickPaintedItem::componentComplete();
    // Earlier calls to load() returned at once, so the first one that counts runs here with the
    // initial properties in place.
    load();
}

void StorageImage::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() == oldGeometry.size() || !isComponentComplete())
        return;
    // Decoded for the box it had: decode again when the box has grown clearly past it.
    const bool pending = status_ == Loading && !reply_;
    // Both sides must pass the margin: at pixel ratio 1 a 200 x 100 picture is decoded again for a
    // box of 260 x 130, but not for 260 x 120.
    const bool grown = status_ == Ready && !image_.isNull()
                       && (newGeometry.width() > image_.width() * 1.25 / image_.devicePixelRatio()
                           && newGeometry.height() > image_.height() * 1.25 / image_.devicePixelRatio());
    if (pending || grown)
        load();
}

void StorageImage::cancel() {
    if (!reply_)
        return;
    QNetworkReply* reply = reply_;
    // Cleared and disconnected before the abort, because abort() emits finished and would
    // otherwise report this deliberate stop as an error.
    reply_.clear();
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
}

void StorageImage::load() {
    if (!isComponentComplete())
        return;
    cancel();
    if (source_.isEmpty() || !source_.isValid()) {
        image_ = QImage();
        setStatus(Null);
        repaint();
        return;
    }
    // Set before the size check: Loading without a reply is how geometryChange() recognises a load
    // that waits for a box.
    setStatus(Loading);
    // The box decides the decoded size: wait until it has one.
    if (width() <= 0 || height() <= 0)
        return;
    if (const QByteArray* kept = downloads().object(key())) {
        const QByteArray bytes = *kept;
        setStatus(show(bytes) ? Ready : Error);
        repaint();
        return;
    }
    QNetworkRequest request(source_);
    request.setTransferTimeout(transferTimeoutMs);
    QNetworkReply* reply = network()->get(request);
    reply_ = reply;
    // Going over the limit aborts the reply, which then arrives in finished() with an error and
    // ends as Error.
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64) {
        if (received > maxDownloadBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply]() { finished(reply); });
}

void StorageImage::finished(QNetworkReply* reply) {
    reply->deleteLater();
    if (reply != reply_)
        return;
    reply_.clear();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Anything but a clean 200 counts as no bytes, so the body of an error page is not decoded.
    const QByteArray bytes = reply->error() == QNetworkReply::NoError && status == 200 ? reply->readAll() : QByteArray();
    // No address or server text is logged: the address carries its signing token.
    if (bytes.isEmpty() || !show(bytes)) {
        image_ = QImage();
        setStatus(Error);
        repaint();
        return;
    }
    // Stored only after decoding worked, so a broken answer is fetched again next time.
    downloads().insert(key(), new QByteArray(bytes), kib(bytes.size()));
    setStatus(Ready);
    repaint();
}

// Needs a non-empty size, which show() checks, as it divides by both sides. A 100 x 100 box at
// pixel ratio 2 wants 200 x 200: an 800 x 400 picture becomes 400 x 200 for Cover (scale 0.5) and
// 200 x 100 otherwise (0.25). The cap of 1.0 prevents enlarging.
QSize StorageImage::wantedSize(QSize stored) const {
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const double bw = width() * dpr;
    const double bh = height() * dpr;
    const double sx = bw / stored.width();
    const double sy = bh / stored.height();
    const double s = std::min(1.0, fillMode_ == Cover ? std::max(sx, sy) : std::min(sx, sy));
    return {std::max(1, int(std::ceil(stored.width() * s))), std::max(1, int(std::ceil(stored.height() * s)))};
}

bool StorageImage::show(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty())
        return false;
    // The reader reports the size before rotation, so a quarter turn swaps the sides. The bit is
    // also set for 270 degrees.
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    const QSize upright = turned ? stored.transposed() : stored;
    const QSize wanted = wantedSize(upright);
    const QString pictureKey = key() + QLatin1Char('@') + QString::number(wanted.width()) + QLatin1Char('x')
                               + QString::number(wanted.height());
    if (const QImage* kept = pictures().object(pictureKey)) {
        image_ = *kept;
        return true;
    }
    // Scaling happens before the rotation, so the wanted size is turned back to the stored
    // orientation.
    if (wanted != upright)
        reader.setScaledSize(turned ? wanted.transposed() : wanted);
    QImage image = reader.read();
    if (image.isNull())
        return false;
    image_ = image;
    pictures().insert(pictureKey, new QImage(image), kib(image.sizeInBytes()));
    return true;
}

void StorageImage::repaint() {
    const bool shows = status_ == Ready && !image_.isNull();
    if (shows) {
        // The flag must be on before update(), which is meant only for items with contents.
        setFlag(ItemHasContents, true);
        update();
    } else if (flags() & ItemHasContents) {
        // Marked first so the scene graph drops the node and its buffer.
        update();
        setFlag(ItemHasContents, false);
    }
}

void StorageImage::paint(QPainter* painter) {
    if (image_.isNull() || status_ != Ready)
        return;
    const QRectF box = boundingRect();
    if (box.isEmpty())
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    if (radius_ > 0) {
        QPainterPath clip;
        clip.addRoundedRect(box, radius_, radius_);
        painter->setClipPath(clip);
    }
    const QSizeF picture = image_.size();
    QRectF source(QPointF(0, 0), picture);
    QRectF target = box;
    const double sx = box.width() / picture.width();
    const double sy = box.height() / picture.height();
    if (fillMode_ == Cover) {
        // Crop the picture's middle to the box's proportions.
        const double s = std::max(sx, sy);
        // For a 400 x 200 picture in a 100 x 100 box the scale is 0.5, so the middle 200 x 200 is
        // drawn, starting at x 100.
        const QSizeF shown(box.width() / s, box.height() / s);
        source = QRectF(QPointF((picture.width() - shown.width()) / 2, (picture.height() - shown.height()) / 2), shown);
    } else {
        const double s = std::min(sx, sy);
        // The same picture fitted whole has scale 0.25 and is drawn 100 x 50, starting 25 below
        // the top of the box.
        const QSizeF shown(picture.width() * s, picture.height() * s);
        target = QRectF(QPointF(box.x() + (box.width() - shown.width()) / 2, box.y() + (box.height() - shown.height()) / 2),
                        shown);
    }
    painter->drawImage(target, image_, source);
}

}  // namespace corvane
