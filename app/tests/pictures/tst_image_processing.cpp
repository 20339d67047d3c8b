// Pictures made ready for upload: sizes, orientation, transparency, refused input, and the
// order in which quality and size are given up to fit 1 MB.

#include "core/image_processing.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>
#include <QtEndian>

using namespace corvane;

namespace {

// Writes a fixture in the given format. The turn is stored as a note beside the pixels, which stay
// as they are; that is how a photo taken sideways looks to a reader. A failed write aborts the
// run, since no test result would mean anything without its input.
QByteArray encoded(const QImage& image, const char* format, int quality = 90,
                   QImageIOHandler::Transformations turn = QImageIOHandler::TransformationNone) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.setTransformation(turn);
    if (!writer.write(image))
        qFatal("could not write the fixture: %s", qPrintable(writer.errorString()));
    return out;
}

QImage filled(int w, int h, QColor color, QImage::Format format = QImage::Format_RGB32) {
    QImage image(w, h, format);
    image.fill(color);
    return image;
}

// Every pixel random: no quality setting gets it small.
QImage noise(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    auto* rng = QRandomGenerator::global();
    for (int y = 0; y < h; ++y) {
        // RGB32 takes four bytes a pixel with the top byte set to 0xff, so a line can be filled as
        // 32-bit values. The address is asked for per row, as rows are found through scanLine().
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = 0xff000000u | (rng->generate() & 0xffffffu);
    }
    return image;
}

// A landscape picture stored as such, with a note to turn it a quarter to the right: the
// upright picture is a portrait whose top half (the stored left half) is red.
QByteArray sidewaysPhoto() {
    QImage stored = filled(2000, 1000, Qt::blue);
    QPainter p(&stored);
    p.fillRect(0, 0, 1000, 1000, Qt::red);
    // The painter must be finished before the image it paints on is encoded.
    p.end();
    return encoded(stored, "jpeg", 90, QImageIOHandler::TransformationRotate90);
}

// The CRC-32 that PNG puts at the end of each chunk, worked out bit by bit; it starts from all
// ones and is inverted at the end.
quint32 crc32Of(const QByteArray& data) {
    quint32 crc = 0xffffffffu;
    for (const char ch : data) {
        crc ^= quint8(ch);
        // Subtracting the low bit from zero gives all ones or zero, so the constant is mixed in
        // only when the bit shifted out was 1.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Appends length, type, data and checksum. The length counts the data alone, while the checksum
// covers type and data; both numbers are big-endian. An empty chunk such as IEND therefore takes 4
// + 4 + 0 + 4 = 12 bytes.
void putChunk(QByteArray& png, const char* type, const QByteArray& data) {
    QByteArray chunk(type, 4);
    chunk += data;
    quint32 length = qToBigEndian<quint32>(quint32(data.size()));
    png += QByteArray(reinterpret_cast<const char*>(&length), 4);
    png += chunk;
    quint32 crc = qToBigEndian<quint32>(crc32Of(chunk));
    png += QByteArray(reinterpret_cast<const char*>(&crc), 4);
}

// A few hundred bytes claiming 60 000 x 60 000 pixels.
QByteArray pngBomb() {
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr(13, '\0');
    // Width goes into the first four bytes of the header and height into the next four. The bytes
    // not set here stay zero.
    qToBigEndian<quint32>(60000, ihdr.data());
    qToBigEndian<quint32>(60000, ihdr.data() + 4);
    ihdr[8] = 8;  // bit depth
    ihdr[9] = 2;  // RGB
    putChunk(png, "IHDR", ihdr);
    // qCompress() puts a four-byte length before the zlib stream, which PNG does not want, so it
    // is cut off. The 4096 bytes inside would not fill one row of 60,000 x 3 + 1 bytes: the
    // picture is huge by its header only.
    const QByteArray rows = qCompress(QByteArray(4096, '\0')).mid(4);  // zlib stream
    putChunk(png, "IDAT", rows);
    putChunk(png, "IEND", {});
    return png;
}

// Data that cannot be read gives a null image, so a comparison of sizes fails where the decoding
// did.
QImage decode(const QByteArray& jpeg) {
    QImage image;
    image.loadFromData(jpeg, "JPEG");
    return image;
}

// A 1x1 GIF as image editors write it.
QByteArray tinyGif() {
    // The length is passed because the data contains zero bytes, at which a plain string would
    // end. The literal is split before the D, which would otherwise be read as part of the hex
    // escape.
    return QByteArray("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00"
                      "!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00"
                      "\x02\x02" "D\x01\x00;",
                      43);
}

// The JPEG with two bytes of its scan data (well inside it) replaced by a marker that has no
// place there.
QByteArray strayMarker(QByteArray jpeg) {
    // The parameter is a copy, so the caller's picture stays whole. Length, start and end marker
    // do not change either, so only a look at the data in between can find the damage.
    const qsizetype at = jpeg.size() / 2;
    jpeg[at] = char(0xff);
    jpeg[at + 1] = char(0xc4);
    return jpeg;
}

// One call of the encoder as the test saw it: the size of the image handed over and the quality
// asked for.
struct Attempt {
    QSize size;
    int quality;
};

}  // namespace

// All tests go through processImageForUpload(), which returns a JPEG or throws
// ImageProcessingError. Most feed it a prepared file and look at the outcome; the last one passes
// an encoder of its own to watch the attempts.
class TstImageProcessing : public QObject {
    Q_OBJECT

private slots:
    void preparesPictures_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QSize>("size");   // of the result; invalid: refused
        QTest::addColumn<QString>("error");
        const QString unreadable = QString::fromUtf8(imageMessages::unreadable);
        // The longer side comes down to 1280: 1280 / 4000 = 0.32, and 3000 x 0.32 = 960.
        QTest::newRow("4000x3000 photo") << encoded(filled(4000, 3000, Qt::darkGreen), "jpeg") << QSize(1280, 960) << "";
        QTest::newRow("3000x4000 photo") << encoded(filled(3000, 4000, Qt::darkGreen), "jpeg") << QSize(960, 1280) << "";
        // Exactly at the limit, so nothing is scaled; the row below shows that a smaller picture
        // is not enlarged.
        QTest::newRow("1280 square, as it is") << encoded(filled(1280, 1280, Qt::gray), "png") << QSize(1280, 1280) << "";
        QTest::newRow("small, as it is") << encoded(filled(200, 100, Qt::gray), "png") << QSize(200, 100) << "";
        // Stored as 2000x1000 and upright as 1000x2000, so the scale is 1280 / 2000 = 0.64 and the
        // result 640x1280. Without the turn it would be 1280x640.
        QTest::newRow("EXIF-6, upright") << sidewaysPhoto() << QSize(640, 1280) << "";
        // The height would be 3 x 1280 / 100000, about 0.04, and round to 0; it is held at 1
        // pixel, as an image without height cannot be encoded.
        QTest::newRow("100000x3, 1 px high") << encoded(filled(100000, 3, Qt::gray), "png") << QSize(1280, 1) << "";
        QTest::newRow("16-bit PNG")
            << encoded(filled(1600, 800, Qt::darkCyan, QImage::Format_RGBA64), "png") << QSize(1280, 640) << "";
        QTest::newRow("bomb") << pngBomb() << QSize() << QString::fromUtf8(imageMessages::tooManyPixels);
        QTest::newRow("not a picture") << QByteArray("%PDF-1.4 this is no photo") << QSize() << unreadable;
        QTest::newRow("empty") << QByteArray() << QSize() << unreadable;
        QTest::newRow("HEIC")
            << QByteArray("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24) + QByteArray(200, 'x') << QSize() << unreadable;
        const QByteArray jpeg = encoded(noise(800, 600), "jpeg");
        QTest::newRow("truncated JPEG") << jpeg.left(40) << QSize() << unreadable;
        // One byte over the limit. Zeros are no picture either, so getting this message and not
        // the unreadable one shows that the file size is checked first.
        QTest::newRow("over 100 MB") << QByteArray(maxImageFileBytes + 1, '\0') << QSize()
                                     << QString::fromUtf8(imageMessages::fileTooLarge);
    }
    void preparesPictures() {
        QFETCH(QByteArray, input);
        QFETCH(QSize, size);
        QFETCH(QString, error);
        // Stays empty when nothing is thrown, which is what the accepted rows expect. Another kind
        // of exception is not caught here.
        QString failure;
        QByteArray out;
        try {
            out = processImageForUpload(input);
        } catch (const ImageProcessingError& e) {
            failure = QString::fromUtf8(e.what());
        }
        QCOMPARE(failure, error);
        // A refused row has no picture to look at; its message was compared above.
        if (!size.isValid())
            return;
        QVERIFY(out.size() <= maxUploadImageBytes);
        const QImage result = decode(out);
        QCOMPARE(result.size(), size);
        if (QByteArray(QTest::currentDataTag()) == "EXIF-6, upright") {
            // The halves meet at y = 640 of 1280, and both samples lie 100 pixels from an outer
            // edge, well away from the blurred border. The limits are loose because JPEG does not
            // keep colours exactly.
            const QColor top = result.pixelColor(320, 100);
            const QColor bottom = result.pixelColor(320, 1180);
            QVERIFY2(top.red() > 200 && top.blue() < 60, "the stored left half belongs on top");
            QVERIFY2(bottom.blue() > 200 && bottom.red() < 60, "the stored right half belongs below");
        }
    }

    // A file that does not hold the whole picture is refused, though the decoder would fill
    // the missing part with grey and report no error; whole files of each format still pass.
    void refusesIncompletePictures_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("accepted");
        const QByteArray photo = encoded(noise(1600, 1200), "jpeg");
        QByteArray progressive;
        {
            QBuffer buffer(&progressive);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "jpeg");
            // The helper has no switch for this, so the writer is set up here. A progressive file
            // holds several passes over the picture, so half of one can still show the whole area,
            // only coarser.
            writer.setProgressiveScanWrite(true);
            QVERIFY(writer.write(noise(400, 300)));
        }
        const QByteArray png = encoded(noise(400, 300), "png");
        const QByteArray webp = encoded(noise(400, 300), "webp");
        const QByteArray bmp = encoded(filled(64, 48, Qt::gray), "bmp");
        QTest::newRow("JPEG whole") << photo << true;
        // Extra bytes after the end marker do no harm: the picture before them is complete.
        QTest::newRow("JPEG with bytes after its end") << photo + QByteArray(300, 'x') << true;
        QTest::newRow("progressive JPEG whole") << progressive << true;
        QTest::newRow("JPEG, first 5 KB") << photo.left(5000) << false;
        QTest::newRow("JPEG, first half") << photo.left(photo.size() / 2) << false;
        // The last two bytes are the end marker. The pixel data is all there, and the file is
        // refused nevertheless.
        QTest::newRow("JPEG without its end marker") << photo.chopped(2) << false;
        QTest::newRow("progressive JPEG, first half") << progressive.left(progressive.size() / 2) << false;
        QTest::newRow("JPEG with a stray marker in its scan") << strayMarker(photo) << false;
        QTest::newRow("PNG whole") << png << true;
        QTest::newRow("PNG, first half") << png.left(png.size() / 2) << false;
        // Twelve bytes are the whole IEND chunk, which has no data.
        QTest::newRow("PNG without IEND") << png.chopped(12) << false;
        QTest::newRow("WebP whole") << webp << true;
        QTest::newRow("WebP, first half") << webp.left(webp.size() / 2) << false;
        QTest::newRow("GIF whole") << tinyGif() << true;
        QTest::newRow("GIF without its trailer") << tinyGif().chopped(1) << false;
        QTest::newRow("BMP whole") << bmp << true;
        QTest::newRow("BMP, first half") << bmp.left(bmp.size() / 2) << false;
    }
    void refusesIncompletePictures() {
        QFETCH(QByteArray, input);
        QFETCH(bool, accepted);
        QString failure;
        try {
            // The returned JPEG is dropped; these rows ask only whether the input is refused.
            processImageForUpload(input);
        } catch (const ImageProcessingError& e) {
            failure = QString::fromUtf8(e.what());
        }
        QCOMPARE(failure, accepted ? QString() : QString::fromUtf8(imageMessages::unreadable));
    }

    // Transparent parts become white, not black.
    void transparencyOnWhite() {
        // Qt::transparent is black with zero alpha, so merely dropping the alpha, which JPEG
        // cannot store, would give a black picture.
        QImage clear(300, 200, QImage::Format_ARGB32);
        clear.fill(Qt::transparent);
        const QImage result = decode(processImageForUpload(encoded(clear, "png")));
        const QColor c = result.pixelColor(150, 100);
        QVERIFY2(c.red() > 245 && c.green() > 245 && c.blue() > 245, qPrintable(c.name()));
    }

    // Quality first (82 down to 32), then the size (85% down to about 35% of the base, at
    // quality 75), each step from the base; the first result that fits wins.
    void givesUpQualityThenSize() {
        QList<Attempt> attempts;
        // Each answer is one byte over the limit, so no step is accepted and the whole sequence
        // gets recorded. The bytes need not be a JPEG, as only their number counts here.
        const JpegEncoder neverFits = [&](const QImage& image, int quality) {
            attempts.append({image.size(), quality});
            return QByteArray(maxUploadImageBytes + 1, 'x');
        };
        QString failure;
        try {
            processImageForUpload(encoded(filled(4000, 3000, Qt::gray), "jpeg"), neverFits);
        } catch (const ImageProcessingError& e) {
            failure = QString::fromUtf8(e.what());
        }
        QCOMPARE(failure, QString::fromUtf8(imageMessages::stillTooLarge));
        // Six qualities at the base size, then six sizes at quality 75. The sizes are 85, 75, 65,
        // 55, 45 and 35% of the base: 1280 x 0.85 = 1088 and 960 x 0.85 = 816, down to 448x336.
        const QList<Attempt> expected{{{1280, 960}, 82}, {{1280, 960}, 72}, {{1280, 960}, 62}, {{1280, 960}, 52},
                                      {{1280, 960}, 42}, {{1280, 960}, 32}, {{1088, 816}, 75}, {{960, 720}, 75},
                                      {{832, 624}, 75},  {{704, 528}, 75},  {{576, 432}, 75},  {{448, 336}, 75}};
        // Checked before the loop, which would otherwise index past the end of a shorter list.
        QCOMPARE(attempts.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(attempts[i].size, expected[i].size);
            QCOMPARE(attempts[i].quality, expected[i].quality);
        }

        // Real noise: the sequence is followed until the first encoding that fits.
        attempts.clear();
        // Records like the encoder above but returns the real JPEG, so the sequence ends at the
        // first one small enough.
        const JpegEncoder recording = [&](const QImage& image, int quality) {
            attempts.append({image.size(), quality});
            return encodeJpeg(image, quality);
        };
        const QByteArray out = processImageForUpload(encoded(noise(1280, 1280), "png"), recording);
        QVERIFY(out.size() <= maxUploadImageBytes);
        QVERIFY(attempts.size() >= 2);  // noise never fits at 82
        // Covers only the attempts made, which must be the beginning of the full sequence. The
        // base is 1280x1280, so each side equals the expected width: 1280, then 1088, 960 and so
        // on.
        for (int i = 0; i < attempts.size(); ++i) {
            const int side = expected[i].size.width();  // the same steps on a square base
            QCOMPARE(attempts[i].size, QSize(side, side));
            QCOMPARE(attempts[i].quality, expected[i].quality);
        }
    }
};

// QImage and a QPainter on it need no GUI application, so these tests run without a display.
QTEST_GUILESS_MAIN(TstImageProcessing)
#include "tst_image_processing.moc"
