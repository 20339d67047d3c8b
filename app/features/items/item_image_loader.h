#pragma once
// Draws a stored picture from its signed address. Unlike Image it fails quietly: a failed
// load only sets `status` (Image prints a warning naming the address, token included), and
// it clips to rounded corners. Downloads and decoded pictures are kept in memory by the
// object path, which never changes its content (every upload gets a new name).

#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QNetworkReply;

namespace corvane {

class StorageImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // The signed address; empty: nothing to show.
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    // The object path: what the memory cache is keyed by (the address changes with each signing).
    Q_PROPERTY(QString cacheKey READ cacheKey WRITE setCacheKey NOTIFY cacheKeyChanged)
    Q_PROPERTY(FillMode fillMode READ fillMode WRITE setFillMode NOTIFY fillModeChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)

public:
    enum FillMode { Cover, Contain };
    Q_ENUM(FillMode)
    enum Status { Null, Loading, Ready, Error };
    Q_ENUM(Status)

    // Bodies larger than this are not pictures we stored (uploads are at most 1 MB).
    static constexpr qint64 maxDownloadBytes = 16LL * 1024 * 1024;

    explicit StorageImage(QQuickItem* parent = nullptr);
    ~StorageImage() override;

    QUrl source() const { return source_; }
    void setSource(const QUrl& source);
    QString cacheKey() const { return cacheKey_; }
    void setCacheKey(const QString& key);
    FillMode fillMode() const { return fillMode_; }
    void setFillMode(FillMode mode);
    qreal radius() const { return radius_; }
    void setRadius(qreal radius);
    Status status() const { return status_; }

    void paint(QPainter* painter) override;

    // Drops every kept download and picture (tests).
    static void clearCache();

signals:
    void sourceChanged();
    void cacheKeyChanged();
    void fillModeChanged();
    void radiusChanged();
    void statusChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void componentComplete() override;

private:
    void load();
    void cancel();
    void finished(QNetworkReply* reply);
    // Decodes `bytes` for the current box; false when they are no picture.
    bool show(const QByteArray& bytes);
    QSize wantedSize(QSize stored) const;
    QString key() const;
    void setStatus(Status status);
    // Schedules a redraw; the item has no contents (no paint buffer) while it shows nothing.
    void repaint();

    QUrl source_;
    QString cacheKey_;
    FillMode fillMode_ = Cover;
    qreal radius_ = 0;
    Status status_ = Null;
    QImage image_;
    QPointer<QNetworkReply> reply_;
};

}  // namespace corvane
