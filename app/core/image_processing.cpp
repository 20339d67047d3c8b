#include "core/image_processing.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>

namespace corvane {

namespace {

// Large enough for the biggest picture accepted (100 MP at 4 bytes a pixel).
constexpr int decodeAllocationLimitMb = 512;

[[noreturn]] void fail(const char* message) {
    throw ImageProcessingError(message);
}

// Transparent parts on white, and one pixel format the JPEG writer takes as it is.
QImage opaqueRgb(QImage image) {
    if (image.hasAlphaChannel()) {
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
        painter.end();
        return flat;
    }
    if (image.format() != QImage::Format_RGB32)
        return image.convertToFormat(QImage::Format_RGB32);
    return image;
}

QImage scaledTo(const QImage& image, QSize size) {
    if (image.size() == size)
        return image;
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

QByteArray encodeJpeg(const QImage& image, int quality) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(image))
        throw ImageProcessingError("Could not encode the picture: " + writer.errorString().toStdString());
    return out;
}

QSize uploadBaseSize(QSize size) {
    const int w = size.width();
    const int h = size.height();
    if (w <= 0 || h <= 0 || std::max(w, h) <= uploadImageLongSide)
        return size;
    if (h > w)
        return {std::max(1, qRound(double(w) * uploadImageLongSide / h)), uploadImageLongSide};
    return {uploadImageLongSide, std::max(1, qRound(double(h) * uploadImageLongSide / w))};
}

QByteArray processImageForUpload(const QByteArray& bytes) {
    return processImageForUpload(bytes, encodeJpeg);
}

QByteArray processImageForUpload(const QByteArray& bytes, const JpegEncoder& encode) {
    if (bytes.size() > maxImageFileBytes)
        fail(imageMessages::fileTooLarge);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(decodeAllocationLimitMb);
    if (bytes.isEmpty() || !reader.canRead())
        fail(imageMessages::unreadable);

    // The header's size, before anything is allocated for the pixels.
    const QSize stored = reader.size();
    if (stored.isValid() && qint64(stored.width()) * stored.height() > maxImagePixels)
        fail(imageMessages::tooManyPixels);
    // Camera photos are stored sideways with a note to turn them: judge them upright.
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    const QSize upright = turned ? stored.transposed() : stored;
    const QSize base = uploadBaseSize(upright);
    // JPEG can decode straight at a fraction of its size, far faster than decoding it whole;
    // the reader then scales to the exact size asked (in the stored orientation).
    if (stored.isValid() && base != upright && reader.format() == "jpeg")
        reader.setScaledSize(turned ? base.transposed() : base);

    QImage decoded = reader.read();
    if (decoded.isNull())
        fail(imageMessages::unreadable);
    // Formats that report no size up front are measured now.
    if (!stored.isValid() && qint64(decoded.width()) * decoded.height() > maxImagePixels)
        fail(imageMessages::tooManyPixels);
    const QImage image = opaqueRgb(scaledTo(decoded, uploadBaseSize(stored.isValid() ? upright : decoded.size())));
    decoded = QImage();

    int quality = 82;
    QByteArray out = encode(image, quality);
    while (out.size() > maxUploadImageBytes && quality > 40) {
        quality -= 10;
        out = encode(image, quality);
    }
    // Each step scales the base, not the previous try; f is stepped by subtraction, so its
    // last value lies just above 0.35 and is tried.
    for (double f = 0.85; out.size() > maxUploadImageBytes && f > 0.35; f -= 0.1) {
        const int width = std::clamp(qRound(f * image.width()), 32, uploadImageLongSide);
        const int height = std::max(1, qRound(double(image.height()) * width / image.width()));
        out = encode(scaledTo(image, QSize(width, height)), 75);
    }
    if (out.size() > maxUploadImageBytes)
        fail(imageMessages::stillTooLarge);
    return out;
}

}  // namespace corvane
