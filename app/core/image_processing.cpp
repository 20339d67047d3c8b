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

quint32 bigEndian32(const uchar* p) {
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

quint32 littleEndian32(const uchar* p) {
    return (quint32(p[3]) << 24) | (quint32(p[2]) << 16) | (quint32(p[1]) << 8) | quint32(p[0]);
}

// Markers that stand alone, with no length after them.
bool standaloneJpegMarker(uchar m) {
    return m == 0x01 || (m >= 0xd0 && m <= 0xd7);
}

// Walks the JPEG's segments and the entropy-coded data between them up to the end-of-image
// marker. The decoder fills what a file lacks with grey and calls that a picture, so a cut
// file or a stray marker inside the scan data has to be caught here.
bool jpegComplete(const QByteArray& bytes) {
    const auto* d = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype n = bytes.size();
    if (n < 4 || d[0] != 0xff || d[1] != 0xd8)
        return false;
    qsizetype i = 2;
    bool scanned = false;
    for (;;) {
        if (i >= n || d[i] != 0xff)
            return false;
        while (i < n && d[i] == 0xff)  // fill bytes
            ++i;
        if (i >= n)
            return false;
        const uchar marker = d[i++];
        if (marker == 0xd9)
            return scanned;
        if (marker == 0xd8 || marker == 0x00 || standaloneJpegMarker(marker))
            return false;
        if (i + 2 > n)
            return false;
        const int length = (d[i] << 8) | d[i + 1];
        if (length < 2 || i + length > n)
            return false;
        i += length;
        if (marker != 0xda)
            continue;
        // Scan data runs to the next marker; FF 00 is a stuffed byte, FF D0..D7 restart
        // markers that belong to the scan.
        scanned = true;
        for (;;) {
            while (i < n && d[i] != 0xff)
                ++i;
            if (i + 1 >= n)
                return false;
            const uchar next = d[i + 1];
            if (next == 0x00 || (next >= 0xd0 && next <= 0xd7)) {
                i += 2;
                continue;
            }
            if (next == 0xff) {  // fill before a marker
                ++i;
                continue;
            }
            break;
        }
    }
}

// Every chunk whole, with a matching checksum, up to IEND.
bool pngComplete(const QByteArray& bytes) {
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    if (!bytes.startsWith(signature))
        return false;
    const auto* d = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 8;
    while (i + 12 <= n) {
        const quint32 length = bigEndian32(d + i);
        if (length > quint32(n - i - 12))
            return false;
        // The decoder checks each chunk's checksum itself.
        const bool end = QByteArrayView(bytes.constData() + i + 4, 4) == "IEND";
        i += 12 + qsizetype(length);
        if (end)
            return true;
    }
    return false;
}

// Whether the file holds all of the picture its header describes, as far as its format lets
// that be told without decoding.
bool complete(const QByteArray& bytes, const QByteArray& format) {
    if (format == "jpeg" || format == "jpg")
        return jpegComplete(bytes);
    if (format == "png")
        return pngComplete(bytes);
    const auto* d = reinterpret_cast<const uchar*>(bytes.constData());
    if (format == "webp")  // RIFF: the container's own length
        return bytes.size() >= 12 && qsizetype(littleEndian32(d + 4)) + 8 <= bytes.size();
    if (format == "gif") {  // the trailer byte closes the last block (padding may follow)
        qsizetype end = bytes.size();
        while (end > 0 && bytes.at(end - 1) == '\0')
            --end;
        return end > 0 && bytes.at(end - 1) == ';';
    }
    if (format == "bmp") {  // the header's file size, when written
        if (bytes.size() < 14)
            return false;
        const quint32 size = littleEndian32(d + 2);
        return size == 0 || qsizetype(size) <= bytes.size();
    }
    return true;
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

    if (!complete(bytes, reader.format()))
        fail(imageMessages::unreadable);
    QImage decoded = reader.read();
    if (decoded.isNull() || reader.error() != QImageReader::UnknownError)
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
