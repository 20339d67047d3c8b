#include "core/pdf/pdf_document.h"

#include <QBuffer>
#include <QFont>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>
#include <QTextOption>

#include <cmath>
#include <stdexcept>

namespace corvane::pdf {

struct Flow::Block {
    enum Kind { Text, Gap, Rule, Table } kind = Text;
    QString text;
    TextStyle style;
    qreal above = 0;
    qreal below = 0;
    qreal height = 0;  // gap height, rule thickness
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

struct PdfDocument::Placed {
    Draw draw;
};

PdfDocument::PdfDocument() : PdfDocument(Options{}) {}
PdfDocument::PdfDocument(Options options) : options_(std::move(options)) {}
PdfDocument::~PdfDocument() = default;

void PdfDocument::setFooter(std::function<QString(int, int)> footer, TextStyle style) {
    footer_ = std::move(footer);
    footerStyle_ = style;
}

QList<QList<PdfDocument::Placed>> PdfDocument::layout(QPainter& painter) const {
    QPaintDevice* device = painter.device();
    const QSizeF page = options_.pageSize.size(QPageSize::Point);
    const qreal left = options_.margin;
    const qreal width = page.width() - 2 * options_.margin;
    const qreal top = options_.margin;
    qreal bottom = page.height() - options_.margin;
    if (footer_)
        bottom -= Paragraph(QStringLiteral("Page 0 of 0"), footerStyle_, width, device).height() + 6;

    QList<QList<Placed>> pages;
    pages.append(QList<Placed>());
    qreal y = top;
    qreal bodyTop = top;

    // Places one flow's blocks from `y`; `paged` lets the body continue on new pages.
    const auto place = [&](const Flow& flow, bool paged, QList<Placed>* into) {
        const auto newPage = [&]() {
            pages.append(QList<Placed>());
            y = bodyTop;
            into = &pages.last();
        };
        for (const auto& blockPtr : flow.blocks()) {
            const Flow::Block& b = *blockPtr;
            switch (b.kind) {
            case Flow::Block::Gap:
                if (paged && y + b.height > bottom)
                    newPage();
                else
                    y += b.height;
                break;
            case Flow::Block::Rule: {
                if (paged && y + b.height > bottom && y > bodyTop)
                    newPage();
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
                if (paged && y + h > bottom && y > bodyTop)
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
                const auto headerRow = makeRow(titles, b.table.header, b.table.headerAlign);
                const auto placeRow = [&](const std::pair<QList<std::shared_ptr<Paragraph>>, qreal>& row,
                                          bool isHeader) {
                    const qreal rowTop = y;
                    const qreal rowHeight = row.second;
                    const auto paras = row.first;
                    QList<qreal> offsets;
                    for (int i = 0; i < paras.size(); ++i) {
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
                // A row that does not fit even on a fresh page: its cells, top aligned, in
                // slices of whole lines, each slice on its own page under the header row.
                const auto placeTallRow = [&](const std::pair<QList<std::shared_ptr<Paragraph>>, qreal>& row) {
                    const auto paras = row.first;
                    qreal line = 1;
                    for (const auto& para : paras)
                        line = qMax(line, para->lineHeight());
                    const qreal content = row.second - 2 * pad;
                    qreal done = 0;
                    bool freshPage = false;  // every slice on a fresh page moves on, so this ends
                    while (done < content) {
                        const qreal room = bottom - y - 2 * pad;
                        if (room < line && !freshPage) {
                            newPage();
                            placeRow(headerRow, true);
                            freshPage = true;
                            continue;
                        }
                        const qreal slice = qMin(content - done, qMax(line, std::floor(room / line) * line));
                        const qreal sliceTop = y;
                        const qreal from = done;
                        into->append(Placed{[=](QPainter& p) {
                            p.save();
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
                            newPage();
                            placeRow(headerRow, true);
                            freshPage = true;
                        }
                    }
                };
                bool needHeader = true;
                for (const QStringList& cells : b.rows) {
                    const auto row = makeRow(cells, b.table.body);
                    if (needHeader) {
                        if (paged && y + headerRow.second + row.second > bottom && y > bodyTop)
                            newPage();
                        placeRow(headerRow, true);
                        needHeader = false;
                    } else if (paged && y + row.second > bottom) {
                        newPage();
                        placeRow(headerRow, true);
                    }
                    if (paged && y + row.second > bottom)
                        placeTallRow(row);
                    else
                        placeRow(row, false);
                }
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
    bodyTop = y;
    place(body_, true, &pages.last());

    const int count = int(pages.size());
    for (int i = 0; i < count; ++i) {
        QList<Placed> all = headerDraws;
        all += pages.at(i);
        if (footer_) {
            auto para = std::make_shared<Paragraph>(footer_(i + 1, count), footerStyle_, width, device);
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

QByteArray PdfDocument::toPdf() const {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        setUp(writer, options_.pageSize, options_.title);
        QPainter painter;
        if (!painter.begin(&writer))
            throw std::runtime_error("Could not start the PDF");
        const auto pages = layout(painter);
        for (int i = 0; i < pages.size(); ++i) {
            if (i > 0)
                writer.newPage();
            for (const Placed& placed : pages.at(i))
                placed.draw(painter);
        }
        painter.end();
    }
    return bytes;
}

int PdfDocument::pageCount() const {
    QByteArray scratch;
    QBuffer buffer(&scratch);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    setUp(writer, options_.pageSize, options_.title);
    QPainter painter(&writer);
    const int count = int(layout(painter).size());
    painter.end();
    return count;
}

}  // namespace corvane::pdf
