/*
 * Composes paged documents from recorded blocks and writes them as PDF or paints them on a
 * printer. Flow calls only record; layout() measures the blocks in points, breaks them over pages
 * and turns each into drawing steps with fixed positions, which toPdf() and paint() replay. The
 * pages are kept in laidOut_ from the first use on, and header(), body() and setFooter() drop
 * them. To add blocks after an output or pageCount(), fetch the flow through header() or body()
 * again, or the kept pages are used without the addition.
 */
#include "core/pdf/pdf_document.h"

#include <QBuffer>
#include <QFont>
#include <QPainter>
#include <QPagedPaintDevice>
#include <QPdfWriter>
#include <QPrinter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace corvane::pdf {

// One recorded item; kind tells which fields count. Only text reads above, below and keepRoom, and
// only gaps and rules read height.
struct Flow::Block {
    enum Kind { Text, Gap, Rule, Table } kind = Text;
    QString text;
    TextStyle style;
    qreal above = 0;
    qreal below = 0;
    qreal height = 0;  // gap height, rule thickness
    qreal keepRoom = 0;  // text: room needed below it on the same page
    QList<Column> columns;
    QList<QStringList> rows;
    TableStyle table;
};

Flow& Flow::text(const QString& text, TextStyle style, qreal spaceAbove, qreal spaceBelow) {
    auto b = std::make_shared<Block>();
    b->kind = Block::Text;
    b->text = text;
    b->style = style;
    b->above = spaceAbove;
    b->below = spaceBelow;
    blocks_.append(b);
    return *this;
}

// Acts on the block added last and only when that is text; after a gap, rule or table, or on an
// empty flow, it does nothing. The room is a condition for staying on the page and takes no space
// itself.
Flow& Flow::keepWithNext(qreal room) {
    if (!blocks_.isEmpty() && blocks_.last()->kind == Block::Text)
        blocks_.last()->keepRoom = room;
    return *this;
}

Flow& Flow::gap(qreal height) {
    auto b = std::make_shared<Block>();
    b->kind = Block::Gap;
    b->height = height;
    blocks_.append(b);
    return *this;
}

Flow& Flow::rule(qreal thickness) {
    auto b = std::make_shared<Block>();
    b->kind = Block::Rule;
    b->height = thickness;
    blocks_.append(b);
    return *this;
}

Flow& Flow::table(const QList<Column>& columns, const QList<QStringList>& rows, TableStyle style) {
    auto b = std::make_shared<Block>();
    b->kind = Block::Table;
    b->columns = columns;
    b->rows = rows;
    b->table = style;
    blocks_.append(b);
    return *this;
}

namespace {

QFont fontFor(const TextStyle& style) {
    QFont font;
    font.setPointSizeF(style.size);
    font.setBold(style.bold);
    // No ligatures: text searched or copied from the PDF reads as written ("Unfiled", not
    // "Un\uFB01led").
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

// One paragraph wrapped to a width: at word boundaries, inside a word only when it is wider
// than the line.
class Paragraph {
public:
    // QTextLayout lays out a single paragraph and does not break at "\n", so line breaks are
    // passed as line separators.
    Paragraph(const QString& text, const TextStyle& style, qreal width, QPaintDevice* device)
        : layout_(QString(text).replace(QLatin1Char('\n'), QChar::LineSeparator), fontFor(style), device) {
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setAlignment(style.align);
        layout_.setTextOption(option);
        layout_.beginLayout();
        qreal y = 0;
        for (;;) {
            QTextLine line = layout_.createLine();
            if (!line.isValid())
                break;
            // The width comes first: setting it fills the line with text, and only then is the
            // line's height known for placing the next one.
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout_.endLayout();
        height_ = y;
    }
    qreal height() const { return height_; }
    // Height of one line (the first), for splitting a tall row between lines.
    qreal lineHeight() const { return layout_.lineCount() > 0 ? layout_.lineAt(0).height() : height_; }
    void draw(QPainter& painter, QPointF at) const { layout_.draw(&painter, at); }

private:
    QTextLayout layout_;
    qreal height_ = 0;
};

using Draw = std::function<void(QPainter&)>;

}  // namespace

// One drawing step. It owns copies of its positions and a share of its measured text, so it can
// run after layout() has returned, and more than once.
struct PdfDocument::Placed {
    Draw draw;
};

PdfDocument::PdfDocument() : PdfDocument(Options{}) {}
PdfDocument::PdfDocument(Options options) : options_(std::move(options)) {}
// A copy shares the finished pages. Changing one document later drops only its own pointer to
// them, so the other keeps its pages.
PdfDocument::PdfDocument(const PdfDocument&) = default;
PdfDocument::PdfDocument(PdfDocument&&) noexcept = default;
PdfDocument& PdfDocument::operator=(const PdfDocument&) = default;
PdfDocument& PdfDocument::operator=(PdfDocument&&) noexcept = default;
PdfDocument::~PdfDocument() = default;

Flow& PdfDocument::header() {
    laidOut_.reset();
    return header_;
}

Flow& PdfDocument::body() {
    laidOut_.reset();
    return body_;
}

void PdfDocument::setFooter(std::function<QString(int, int)> footer, TextStyle style) {
    laidOut_.reset();
    footer_ = std::move(footer);
    footerStyle_ = style;
}

// Returns each page's steps in painting order: header, body, footer. The lambdas below share y,
// bodyTop, pages and into by reference, so a page break in an inner one is seen by the outer ones
// at once.
QList<QList<PdfDocument::Placed>> PdfDocument::layout(QPaintDevice* device) const {
    const QSizeF page = options_.pageSize.size(QPageSize::Point);
    const qreal left = options_.margin;
    const qreal width = page.width() - 2 * options_.margin;
    const qreal top = options_.margin;
    qreal bottom = page.height() - options_.margin;
    // The real footer text needs the page count, which is not known yet, so a sample is measured
    // in its place. With a page 842 high, a margin of 40 and a footer 12 high, the body ends at
    // 842 - 40 - 12 - 6 = 784.
    if (footer_)
        bottom -= Paragraph(QStringLiteral("Page 0 of 0"), footerStyle_, width, device).height() + 6;

    QList<QList<Placed>> pages;
    pages.append(QList<Placed>());
    qreal y = top;
    qreal bodyTop = top;

    // Places one flow's blocks from `y`; `paged` lets the body continue on new pages.
    const auto place = [&](const Flow& flow, bool paged, QList<Placed>* into) {
        // Appending may move the list's elements, so into is pointed at the new last page straight
        // away. A pointer to a page must not be kept across this call.
        const auto newPage = [&]() {
            pages.append(QList<Placed>());
            y = bodyTop;
            into = &pages.last();
        };
        for (const auto& blockPtr : flow.blocks()) {
            const Flow::Block& b = *blockPtr;
            switch (b.kind) {
            case Flow::Block::Gap:
                // A gap that does not fit is used up by the page break: the next block starts at
                // the top of the body, not below leftover space.
                if (paged && y + b.height > bottom)
                    newPage();
                else
                    y += b.height;
                break;
            case Flow::Block::Rule: {
                // At the top of a page a further break would win no room, so the block is placed
                // there even if it is too high. Without the y > bodyTop test it would leave an
                // empty page before it.
                if (paged && y + b.height > bottom && y > bodyTop)
                    newPage();
                // A pen is centred on its line: a rule 2 thick at y = 100 is drawn at 101 and
                // covers 100 to 102.
                const qreal at = y + b.height / 2;
                const qreal thickness = b.height;
                into->append(Placed{[=](QPainter& p) {
                    p.setPen(QPen(Qt::black, thickness));
                    p.drawLine(QPointF(left, at), QPointF(left + width, at));
                }});
                y += b.height;
                break;
            }
            case Flow::Block::Text: {
                auto para = std::make_shared<Paragraph>(b.text, b.style, width, device);
                const qreal h = b.above + para->height() + b.below;
                // keepRoom counts in the test but not in the step below. With y = 700, h = 20,
                // keepRoom = 60 and bottom = 770, the sum 780 is too much and the text moves on;
                // with keepRoom = 40 it stays and y becomes 720.
                if (paged && y + h + b.keepRoom > bottom && y > bodyTop)
                    newPage();
                const QPointF at(left, y + b.above);
                into->append(Placed{[=](QPainter& p) {
                    p.setPen(Qt::black);
                    para->draw(p, at);
                }});
                y += h;
                break;
            }
            case Flow::Block::Table: {
                // Weights are shares of the text width, whatever their sum: weights 1 and 3 on 500
                // points give columns of 125 and 375. A sum of 0 gives zero widths instead of a
                // division by zero.
                qreal total = 0;
                for (const Column& c : b.columns)
                    total += c.weight;
                QList<qreal> xs;
                QList<qreal> ws;
                qreal x = left;
                for (const Column& c : b.columns) {
                    const qreal w = total > 0 ? width * c.weight / total : 0;
                    xs.append(x);
                    ws.append(w);
                    x += w;
                }
                const qreal pad = b.table.padding;
                const bool grid = b.table.grid;
                // One row's cells, laid out; its height includes the padding.
                const auto makeRow = [&](const QStringList& cells, const TextStyle& base,
                                         std::optional<Qt::Alignment> align = std::nullopt) {
                    QList<std::shared_ptr<Paragraph>> paras;
                    qreal h = 0;
                    // Goes by the columns, not the cells: missing cells become empty text and
                    // surplus ones are left out. The drawing code relies on this to use one index
                    // for paragraphs, positions and columns.
                    for (int i = 0; i < b.columns.size(); ++i) {
                        TextStyle s = base;
                        s.align = align ? *align : b.columns.at(i).align;
                        auto para = std::make_shared<Paragraph>(i < cells.size() ? cells.at(i) : QString(), s,
                                                                qMax<qreal>(1, ws.at(i) - 2 * pad), device);
                        h = qMax(h, para->height());
                        paras.append(para);
                    }
                    return std::make_pair(paras, h + 2 * pad);
                };
                QStringList titles;
                for (const Column& c : b.columns)
                    titles.append(c.title);
                // Laid out once; each page the table reaches draws the same paragraphs at its own
                // position.
                const auto headerRow = makeRow(titles, b.table.header, b.table.headerAlign);
                const auto placeRow = [&](const std::pair<QList<std::shared_ptr<Paragraph>>, qreal>& row,
                                          bool isHeader) {
                    // The step below runs after layout, when y has moved on and the caller's row
                    // may be gone, so it captures these local copies.
                    const qreal rowTop = y;
                    const qreal rowHeight = row.second;
                    const auto paras = row.first;
                    QList<qreal> offsets;
                    for (int i = 0; i < paras.size(); ++i) {
                        // The offset is half the free height inside the padding: a row 40 high
                        // with padding 4 has 32 inside, so a cell 12 high starts 10 lower. Header
                        // cells stay at the top.
                        const bool centre = !isHeader && (b.columns.at(i).align & Qt::AlignVCenter);
                        offsets.append(centre ? (rowHeight - 2 * pad - paras.at(i)->height()) / 2 : 0);
                    }
                    into->append(Placed{[=](QPainter& p) {
                        p.setPen(Qt::black);
                        for (int i = 0; i < paras.size(); ++i)
                            paras.at(i)->draw(p, QPointF(xs.at(i) + pad, rowTop + pad + offsets.at(i)));
                        if (isHeader || grid) {
                            p.setPen(QPen(isHeader ? QColor(Qt::black) : QColor(200, 200, 200), isHeader ? 0.8 : 0.4));
                            p.drawLine(QPointF(left, rowTop + rowHeight), QPointF(left + width, rowTop + rowHeight));
                        }
                    }});
                    y += rowHeight;
                };
                // A new page for the table: its caption, when it has one, then the header row.
                const auto continueTable = [&]() {
                    // Breaks the page without asking whether the flow is paged, so it may be
                    // called for the body only. Both its uses lie behind a paged test; from the
                    // header it would send steps to a page instead of headerDraws.
                    newPage();
                    if (!b.table.continued.isEmpty()) {
                        auto caption = std::make_shared<Paragraph>(b.table.continued, b.table.header, width, device);
                        const QPointF at(left, y);
                        into->append(Placed{[=](QPainter& p) {
                            p.setPen(Qt::black);
                            caption->draw(p, at);
                        }});
                        y += caption->height() + 4;
                    }
                    placeRow(headerRow, true);
                };
                // A row that does not fit even on a fresh page: its cells, top aligned, in
                // slices of whole lines, each slice on its own page under the header row.
                const auto placeTallRow = [&](const std::pair<QList<std::shared_ptr<Paragraph>>, qreal>& row) {
                    const auto paras = row.first;
                    // The slicing unit is the tallest first line among the cells. Starting from 1
                    // keeps the division by line below defined.
                    qreal line = 1;
                    for (const auto& para : paras)
                        line = qMax(line, para->lineHeight());
                    const qreal content = row.second - 2 * pad;
                    qreal done = 0;
                    bool freshPage = false;  // every slice on a fresh page moves on, so this ends
                    while (done < content) {
                        const qreal room = bottom - y - 2 * pad;
                        if (room < line && !freshPage) {
                            continueTable();
                            freshPage = true;
                            continue;
                        }
                        // Whole lines only, so that text is not cut through: with line = 12 and
                        // room = 100, floor gives 8 lines, a slice of 96. Content of 200 then
                        // takes 96, 96 and 8 if each page has that room. At least one line is
                        // taken even when a fresh page has less room, otherwise done would stop
                        // growing.
                        const qreal slice = qMin(content - done, qMax(line, std::floor(room / line) * line));
                        const qreal sliceTop = y;
                        const qreal from = done;
                        into->append(Placed{[=](QPainter& p) {
                            p.save();
                            // Each slice draws the whole row, shifted up by what earlier slices
                            // showed, and the clip leaves only its own part visible.
                            p.setClipRect(QRectF(left, sliceTop + pad, width, slice));
                            p.setPen(Qt::black);
                            for (int i = 0; i < paras.size(); ++i)
                                paras.at(i)->draw(p, QPointF(xs.at(i) + pad, sliceTop + pad - from));
                            p.restore();
                            if (grid) {
                                p.setPen(QPen(QColor(200, 200, 200), 0.4));
                                p.drawLine(QPointF(left, sliceTop + slice + 2 * pad),
                                           QPointF(left + width, sliceTop + slice + 2 * pad));
                            }
                        }});
                        y += slice + 2 * pad;
                        done += slice;
                        freshPage = false;
                        if (done < content) {
                            continueTable();
                            freshPage = true;
                        }
                    }
                };
                bool needHeader = true;
                for (qsizetype r = 0; r < b.rows.size(); ++r) {
                    const auto row = makeRow(b.rows.at(r), b.table.body);
                    // Only the last row asks for the room wanted after the table. If that is
                    // lacking, the row itself moves to the next page, so what follows the table
                    // has a row above it there.
                    const qreal after = r == b.rows.size() - 1 ? b.table.reserveAfter : 0;
                    if (needHeader) {
                        // The header row and the first row are judged together, so the titles are
                        // not left alone at the foot of a page.
                        if (paged && y + headerRow.second + row.second + after > bottom && y > bodyTop)
                            newPage();
                        placeRow(headerRow, true);
                        needHeader = false;
                    } else if (paged && y + row.second + after > bottom) {
                        continueTable();
                    }
                    // Checked again because a new page may still be too short for the row. The
                    // reserved room is left out here: it can move a row to another page but not
                    // cause it to be sliced.
                    if (paged && y + row.second > bottom)
                        placeTallRow(row);
                    else
                        placeRow(row, false);
                }
                // Still set only when there were no rows: an empty table shows its titles.
                if (needHeader) {
                    if (paged && y + headerRow.second > bottom && y > bodyTop)
                        newPage();
                    placeRow(headerRow, true);
                }
                break;
            }
            }
        }
    };

    // The header once, to know where the body starts; it is drawn again on every page.
    QList<Placed> headerDraws;
    y = top;
    place(header_, false, &headerDraws);
    // Set before the body is placed, because newPage reads it: each following page starts below
    // the space the header takes.
    bodyTop = y;
    place(body_, true, &pages.last());

    // The total is final only now, so footers are made in this second pass.
    const int count = int(pages.size());
    for (int i = 0; i < count; ++i) {
        QList<Placed> all = headerDraws;
        all += pages.at(i);
        if (footer_) {
            auto para = std::make_shared<Paragraph>(footer_(i + 1, count), footerStyle_, width, device);
            // Placed by its own height upwards from the bottom margin, so its lower edge stays on
            // the margin whatever its text.
            const QPointF at(left, page.height() - options_.margin - para->height());
            all.append(Placed{[=](QPainter& p) {
                p.setPen(Qt::black);
                para->draw(p, at);
            }});
        }
        pages[i] = all;
    }
    return pages;
}

namespace {
// A writer whose unit is the point, with the whole page as paint area (the layout keeps
// the margins itself).
void setUp(QPdfWriter& writer, const QPageSize& size, const QString& title) {
    writer.setResolution(72);
    writer.setPageSize(size);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("Corvane"));
}
}  // namespace

// The pages, laid out against a PDF writer of 72 dpi that nothing is ever painted on: text is
// measured in points whatever device the pages are painted on later.
struct PdfDocument::Layout {
    explicit Layout(const PdfDocument& doc) : reference(&sink) {
        setUp(reference, doc.options_.pageSize, doc.options_.title);
        pages = doc.layout(&reference);
    }
    // Declared before reference, which is built on its address and must be destroyed before it.
    QBuffer sink;
    QPdfWriter reference;
    QList<QList<Placed>> pages;
};

// Lays out on the first call and returns the same pages until they are dropped. The reference is
// valid only as long as laidOut_ holds them, so use it before changing the document.
const PdfDocument::Layout& PdfDocument::laidOut() const {
    if (!laidOut_)
        laidOut_ = std::make_shared<const Layout>(*this);
    return *laidOut_;
}

QByteArray PdfDocument::toPdf() const {
    const auto& pages = laidOut().pages;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // This scope ends painter and writer before bytes is returned; painter.end() is what
        // completes the PDF in the buffer.
        QPdfWriter writer(&buffer);
        setUp(writer, options_.pageSize, options_.title);
        QPainter painter;
        if (!painter.begin(&writer))
            throw std::runtime_error("Could not start the PDF");
        for (int i = 0; i < pages.size(); ++i) {
            // A writer starts out on its first page, so new ones are asked for only in between.
            if (i > 0)
                writer.newPage();
            for (const Placed& placed : pages.at(i))
                placed.draw(painter);
        }
        painter.end();
    }
    return bytes;
}

void PdfDocument::paint(QPagedPaintDevice& device) const {
    const auto& pages = laidOut().pages;
    // Pages the printer was asked for (1-based), or all.
    QList<int> chosen;
    if (const auto* printer = dynamic_cast<const QPrinter*>(&device);
        printer && printer->printRange() == QPrinter::PageRange && !printer->pageRanges().isEmpty()) {
        // Page ranges count from 1 and the list from 0. Pages come out in document order, and
        // numbers past the last page choose nothing.
        for (int i = 0; i < pages.size(); ++i) {
            if (printer->pageRanges().contains(i + 1))
                chosen.append(i);
        }
    } else {
        for (int i = 0; i < pages.size(); ++i)
            chosen.append(i);
    }
    QPainter painter;
    if (!painter.begin(&device))
        throw std::runtime_error("Could not start printing");
    // Points to device pixels, on the whole sheet whatever margins the device keeps (the
    // document has its own); a page that does not fit the sheet is shrunk to it, centred.
    // Less than a pixel of difference is rounding, not a smaller sheet.
    const QPageLayout sheet = device.pageLayout();
    const int dpi = device.logicalDpiX();
    const QRectF paper = sheet.fullRectPixels(dpi);
    const QPointF origin = sheet.paintRectPixels(dpi).topLeft();  // the painter's (0, 0) on the sheet
    const QSizeF page = options_.pageSize.size(QPageSize::Point);
    // A point is 1/72 inch: at 600 dpi one point becomes about 8.33 pixels. The two axes are kept
    // apart since a device may differ between them.
    const qreal sx = dpi / 72.0;
    const qreal sy = device.logicalDpiY() / 72.0;
    const QSizeF natural(page.width() * sx, page.height() * sy);
    qreal fit = 1;
    // The smaller ratio makes both sides fit and keeps the proportions. A page of 612 x 792 on a
    // sheet of 595 x 842 at 72 dpi gives min(0.972, 1.063) = 0.972; it is then 770 high and starts
    // 36 from the top.
    if (paper.width() + 1 < natural.width() || paper.height() + 1 < natural.height())
        fit = std::min(paper.width() / natural.width(), paper.height() / natural.height());
    // The painter applies these to a point in reverse order: scaled first, then centred on the
    // sheet, then shifted from sheet to paint area. Scaling before the shifts would multiply the
    // offsets, which are already in pixels.
    painter.translate(-origin);
    painter.translate(std::max<qreal>(0, (paper.width() - natural.width() * fit) / 2),
                      std::max<qreal>(0, (paper.height() - natural.height() * fit) / 2));
    painter.scale(sx * fit, sy * fit);
    bool first = true;
    for (const int i : chosen) {
        // The device is already on its first page after begin, so a new one is requested only
        // before later pages, which leaves no blank sheet at either end.
        if (!first && !device.newPage())
            throw std::runtime_error("Could not start a new page");
        first = false;
        for (const Placed& placed : pages.at(i))
            placed.draw(painter);
    }
    painter.end();
}

// Lays the document out if needed; toPdf() or paint() afterwards uses the same pages, so the count
// agrees with the PDF.
int PdfDocument::pageCount() const {
    return int(laidOut().pages.size());
}

}  // namespace corvane::pdf
