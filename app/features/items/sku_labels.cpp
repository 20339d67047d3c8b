/*
 * Prints or saves a sheet of equal QR labels for one SKU, and proposes new SKUs.
 * printItemSkuLabels() checks the SKU, builds a document and hands it to outputPdf(). The document
 * carries two callbacks, one painting on a given device and one producing PDF bytes, and both end
 * in renderSkuLabels(), which encodes the code once and draws it on each label. Errors travel as
 * exceptions up to printItemSkuLabels(), which turns them into a notice. generateOrgSku() stands
 * apart and tries random candidates against the repository.
 */
#include "features/items/sku_labels.h"

#include "core/error_text.h"
#include "core/file_names.h"
#include "core/services/notices.h"
#include "core/services/printing.h"
#include "core/services/progress.h"
#include "core/services/services.h"
#include "data/items/items_repository.h"

#include <QBuffer>
#include <QDateTime>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QTextLayout>

#include <qrencode.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace corvane {

namespace {

// Sheet geometry in points (72 to the inch).
constexpr double pageMargin = 24;
constexpr double headingGap = 8;
constexpr double labelWidth = 160;
constexpr double labelHeight = 140;
constexpr double labelSpacing = 10;
// Padding leaves 144 by 124 points inside a label. The code and its gap take 78 of the height, so
// 46 remain for the SKU and the name.
constexpr double labelPadding = 8;
constexpr double qrSide = 72;
constexpr double qrGap = 6;
constexpr int headingSize = 12;
constexpr int skuSize = 9;
constexpr int nameSize = 7;
constexpr int nameMaxLines = 2;

QFont fontOf(int points, bool bold) {
    QFont font;
    // The painter works in points, so a pixel size in painter units is a size in points.
    font.setPixelSize(points);
    font.setBold(bold);
    return font;
}

// Lines of `text` wrapped to `width`, at most `maxLines` (0: no limit), the last one elided.
QStringList wrapLines(const QString& text, const QFont& font, double width, int maxLines) {
    QStringList lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width has to be set before textLength() is read, since it decides where the line
        // breaks.
        line.setLineWidth(width);
        if (maxLines > 0 && lines.size() == maxLines - 1) {
            // The last permitted line takes all the remaining text, not just its own share, so
            // that eliding can show that something was cut. Text that fits comes back without
            // dots.
            const QString rest = text.mid(line.textStart());
            lines << QFontMetricsF(font).elidedText(rest.simplified(), Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

// Returns the height used, so callers can stack the next block below. Only the top, left and width
// of `area` count; lines are not cut off at its bottom.
double drawLines(QPainter& p, const QStringList& lines, const QFont& font, const QRectF& area) {
    p.setFont(font);
    const double lineHeight = QFontMetricsF(font).height();
    double y = area.top();
    for (const QString& line : lines) {
        p.drawText(QRectF(area.left(), y, area.width(), lineHeight), Qt::AlignHCenter | Qt::AlignTop, line);
        y += lineHeight;
    }
    return y - area.top();
}

void drawQr(QPainter& p, const QrModules& qr, const QRectF& box) {
    // The code is stretched to the box whatever its size: 21 modules across 72 points make each
    // about 3.43 points wide.
    const double module = box.width() / qr.width;
    // An outline would make each dark module spill over into its neighbours.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    for (int y = 0; y < qr.width; ++y) {
        for (int x = 0; x < qr.width; ++x) {
            if (qr.at(x, y))
                p.drawRect(QRectF(box.left() + x * module, box.top() + y * module, module, module));
        }
    }
}

void drawLabel(QPainter& p, const QRectF& box, const QrModules& qr, const QString& sku, const QString& name) {
    p.setPen(QPen(QColor(0x75, 0x75, 0x75), 0.5));
    p.setBrush(Qt::NoBrush);
    p.drawRect(box);
    const QRectF inner = box.adjusted(labelPadding, labelPadding, -labelPadding, -labelPadding);
    const QFont skuFont = fontOf(skuSize, true);
    const QFont nameFont = fontOf(nameSize, false);
    const QStringList skuLine{QFontMetricsF(skuFont).elidedText(sku, Qt::ElideRight, inner.width())};
    const QStringList nameLines = wrapLines(name, nameFont, inner.width(), nameMaxLines);
    // The code, the SKU and the name as one block, centred in the label.
    const double content = qrSide + qrGap + QFontMetricsF(skuFont).height() +
                           QFontMetricsF(nameFont).height() * double(nameLines.size());
    // A block taller than the label starts at the inner top edge instead of moving up over the
    // border.
    const double top = inner.top() + std::max(0.0, (inner.height() - content) / 2);
    drawQr(p, qr, QRectF(inner.center().x() - qrSide / 2, top, qrSide, qrSide));
    // drawQr() leaves the painter without a pen, and text drawn that way would not appear.
    p.setPen(Qt::black);
    double y = top + qrSide + qrGap;
    y += drawLines(p, skuLine, skuFont, QRectF(inner.left(), y, inner.width(), inner.bottom() - y));
    drawLines(p, nameLines, nameFont, QRectF(inner.left(), y, inner.width(), inner.bottom() - y));
}

}  // namespace

QrModules encodeQr(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // Version 0 lets the library pick the smallest code that fits, and level L spends the least
    // room on error correction. The smart pointer frees the library's result on the throwing paths
    // too.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0, QR_ECLEVEL_L),
        &QRcode_free);
    if (!code) {
        if (errno == ERANGE)
            throw std::runtime_error("the SKU is too long for a QR code");
        throw std::runtime_error("could not make the QR code");
    }
    QrModules qr;
    qr.width = code->width;
    qr.dark.resize(size_t(code->width) * size_t(code->width));
    for (size_t i = 0; i < qr.dark.size(); ++i)
        qr.dark[i] = (code->data[i] & 1) != 0;
    return qr;
}

void renderSkuLabels(QPagedPaintDevice& device, const QString& sku, const QString& itemName) {
    // Encoding comes first, so a SKU that cannot be encoded throws before anything is drawn on the
    // device.
    const QrModules qr = encodeQr(sku);
    // Margins are set before the painter opens the device, and `area` is read after them because
    // it depends on them.
    device.setPageMargins(QMarginsF(pageMargin, pageMargin, pageMargin, pageMargin), QPageLayout::Point);
    // Whatever page the user picked: its printable area in points.
    const QRectF area(QPointF(0, 0), device.pageLayout().paintRect(QPageLayout::Point).size());
    QPainter p(&device);
    if (!p.isActive())
        throw std::runtime_error("the printer could not be opened");
    // One scale from points to device pixels (1200 dpi on printers); fonts use the same units.
    const double scale = p.device()->logicalDpiX() / 72.0;
    // At 1200 dpi the scale is about 16.67, so a 160 point label spans some 2667 pixels.
    p.scale(scale, scale);
    // Smoothed edges could leave pale seams between neighbouring dark modules of the code.
    p.setRenderHint(QPainter::Antialiasing, false);

    const QFont headingFont = fontOf(headingSize, true);
    p.setPen(Qt::black);
    double y = drawLines(p, wrapLines(QStringLiteral("SKU labels \u00B7 ") + itemName, headingFont, area.width(), 0),
                         headingFont, QRectF(0, 0, area.width(), area.height()));
    y += headingGap;
    // A row of n labels has n - 1 gaps, so one gap is added to the width before dividing: Letter
    // leaves 564 points, and 574 / 170 gives 3 columns. The minimum of 1 matters because `i`
    // advances only in the inner loop; with no columns the outer loop would never end.
    const int columns = std::max(1, int((area.width() + labelSpacing) / (labelWidth + labelSpacing)));
    for (int i = 0; i < skuLabelCount;) {
        // Starts a page when a whole label no longer fits. On a Letter page without the heading
        // the fifth row ends at 740 of 744 points, so a sixth goes to the next page.
        if (y + labelHeight > area.height() && y > 0) {
            device.newPage();
            y = 0;
        }
        for (int col = 0; col < columns && i < skuLabelCount; ++col, ++i)
            drawLabel(p, QRectF(col * (labelWidth + labelSpacing), y, labelWidth, labelHeight), qr, sku, itemName);
        y += labelHeight + labelSpacing;
    }
}

PrintableDocument skuLabelsDocument(const QString& sku, const QString& itemName) {
    PrintableDocument document;
    document.title = QStringLiteral("SKU labels \u00B7 ") + itemName;
    document.fileName = fileStem(sku, QStringLiteral("item")) + QStringLiteral("_labels.pdf");
    // Laid out afresh for every device: the page the user picks decides the rows and pages.
    document.paint = [sku, itemName](QPagedPaintDevice& device) { renderSkuLabels(device, sku, itemName); };
    const QString title = document.title;
    document.pdf = pdfOnce([sku, itemName, title] {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        {
            // The enclosing block destroys the writer before `bytes` is returned, so it is
            // finished with the buffer by then.
            QPdfWriter writer(&buffer);
            // The PDF bytes are always laid out on Letter; only the paint callback follows the
            // page of the device it is given.
            writer.setPageSize(QPageSize(QPageSize::Letter));
            writer.setTitle(title);
            writer.setCreator(QStringLiteral("Corvane"));
            renderSkuLabels(writer, sku, itemName);
        }
        return bytes;
    });
    return document;
}

QCoro::Task<> printItemSkuLabels(InventoryItem item, PdfOutput output) {
    const QString sku = item.sku().trimmed();
    Notices* notices = uiServices().notices;
    if (sku.isEmpty()) {
        notices->show(QStringLiteral("Set a SKU on the item first (or generate one)."));
        co_return;
    }
    const QString name = item.name();
    std::exception_ptr failure;
    std::optional<PrintableDocument> document;
    {
        // The scope closes before outputPdf() is awaited, so it covers only the preparation.
        ProgressScope progress(QStringLiteral("Preparing labels\u2026"));
        try {
            encodeQr(sku);  // a SKU beyond QR capacity fails here, before any dialog
            document = skuLabelsDocument(sku, name);
            // Saving needs the bytes anyway, so they are made here, under the progress display,
            // and a failure lands in the same catch.
            if (output == PdfOutput::Save)
                document->pdf();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    std::optional<QString> saved;
    if (!failure) {
        try {
            saved = co_await outputPdf(*document, output);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // With neither a failure nor a saved result, no notice is shown.
    if (failure)
        showFailureNotice(QStringLiteral("Label print failed: "), failure);
    else if (saved)
        notices->show(savedPdfNotice(*saved));
}

QString skuCandidate(const QDate& date, int number) {
    // Adding 1000 keeps the last part at four digits for numbers from 0 to 8999: 234 gives 1234.
    return QStringLiteral("CV-") + date.toString(QStringLiteral("yyMMdd")) + QLatin1Char('-')
           + QString::number(1000 + number);
}

QString fallbackSku(qint64 msecsSinceEpoch) {
    // Base 36 keeps the time stamp short, with digits and capital letters only: 1295 becomes "ZZ".
    return QStringLiteral("CV-") + QString::number(msecsSinceEpoch, 36).toUpper();
}

// Makes up to 12 attempts, each waiting for one search. An exception from the repository is not
// caught here and reaches the caller.
QCoro::Task<QString> generateOrgSku(QString organizationId) {
    QRandomGenerator random(QRandomGenerator::global()->generate());
    const QDate today = QDate::currentDate();
    const ItemsRepository repository;
    for (int attempt = 0; attempt < 12; ++attempt) {
        const QString candidate = skuCandidate(today, int(random.bounded(9000)));
        ListItemsQuery query;
        query.organizationId = organizationId;
        query.limit = 20;
        query.search = candidate;
        query.entireCatalog = true;
        const QList<InventoryItem> found = co_await repository.listItems(query);
        bool taken = false;
        for (const InventoryItem& item : found)
            taken = taken || item.sku().toUpper() == candidate.toUpper();
        if (!taken)
            co_return candidate;
    }
    // Reached only when all 12 candidates were taken. The time stamp is used without another
    // search.
    co_return fallbackSku(QDateTime::currentMSecsSinceEpoch());
}

}  // namespace corvane
