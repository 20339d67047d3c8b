// Picture processing against ImageMagick: a photo-like 4000 x 3000 JPEG (noise over
// gradients, quality 92) made ready for upload by processImageForUpload (bytes in, file out)
// and by `convert in.jpg -resize 1280x1280 -quality 82 out.jpg`, 7 times each, alternately.
// Prints both medians, both outputs and the ratio (target: at most 1.0x).

#include "core/image_processing.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// One synthetic photo goes to a temporary folder, and each pass of the loop lets both sides
// convert that same file in turn. Both times run from reading the input to a written output file,
// and the convert side also pays for starting a process. Each pass overwrites the two outputs, so
// the sizes printed at the end are those of the last pass. The median sorts its own copy and needs
// a non-empty list: with 7 times it takes index 3.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QImage photoLike(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    // The fixed seed gives the same pixels on every run, so results of separate runs can be
    // compared.
    QRandomGenerator rng(42);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // One offset from -24 to 23 is shared by the three channels, so the noise changes
            // brightness more than hue. At x = 2000 of 4000 red starts at 127, and an offset of
            // -24 makes it 103; the clamps stop values near the edges from wrapping.
            const int n = int(rng.bounded(48)) - 24;
            const int r = std::clamp(x * 255 / w + n, 0, 255);
            const int g = std::clamp(y * 255 / h + n, 0, 255);
            const int b = std::clamp((x + y) * 255 / (w + h) + n, 0, 255);
            line[x] = qRgb(r, g, b);
        }
    }
    return image;
}

QString describe(const QString& path) {
    QImageReader reader(path);
    return QStringLiteral("%1x%2, %3 bytes").arg(reader.size().width()).arg(reader.size().height()).arg(QFile(path).size());
}

}  // namespace

int main(int argc, char** argv) {
    // The platform is chosen while the application object is constructed, so this has to come
    // first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // ImageMagick's own binary, not a wrapper earlier on the PATH.
    QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"), {QStringLiteral("/usr/bin")});
    if (convert.isEmpty())
        convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    if (convert.isEmpty()) {
        std::fprintf(stderr, "ImageMagick's convert is missing (scripts/install-deps.sh installs it)\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.jpg"));
    const QString ours = dir.filePath(QStringLiteral("ours.jpg"));
    const QString theirs = dir.filePath(QStringLiteral("convert.jpg"));
    if (!photoLike(4000, 3000).save(in, "JPEG", 92)) {
        std::fprintf(stderr, "could not write the input photo\n");
        return 1;
    }
    std::printf("input: %s\n", qPrintable(describe(in)));

    std::vector<double> oursMs;
    std::vector<double> convertMs;
    for (int run = 0; run < 7; ++run) {
        QElapsedTimer t;
        t.start();
        {
            // The inner block closes both files before the clock is read, so flushing the output
            // counts towards the time.
            QFile file(in);
            file.open(QIODevice::ReadOnly);
            const QByteArray out = corvane::processImageForUpload(file.readAll());
            QFile target(ours);
            target.open(QIODevice::WriteOnly);
            target.write(out);
        }
        oursMs.push_back(t.nsecsElapsed() / 1e6);

        t.restart();
        QProcess p;
        p.start(convert, {in, QStringLiteral("-resize"), QStringLiteral("1280x1280"), QStringLiteral("-quality"),
                          QStringLiteral("82"), theirs});
        // The wait also returns false when the process could not start or runs past 120 seconds.
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            std::fprintf(stderr, "convert failed: %s\n", p.readAllStandardError().constData());
            return 1;
        }
        convertMs.push_back(t.nsecsElapsed() / 1e6);
    }
    const double a = median(oursMs);
    const double b = median(convertMs);
    std::printf("processImageForUpload: median %.1f ms -> %s\n", a, qPrintable(describe(ours)));
    std::printf("convert -resize 1280x1280 -quality 82: median %.1f ms -> %s\n", b, qPrintable(describe(theirs)));
    std::printf("ratio: %.2fx (target <= 1.0x)\n", a / b);
    return 0;
}
