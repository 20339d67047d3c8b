#pragma once
// A small flow layout for printed documents: pages of a fixed size and margins, a header
// repeated at the top of every page, an optional footer that knows the page count, and a
// body of text lines, gaps, rules and tables whose rows continue on the next page (with the
// table's header row repeated; a row taller than a whole page is split at line boundaries).
// A column aligned with Qt::AlignVCenter centres its cells in the row. Text wraps at word boundaries, or anywhere in a word longer
// than its cell; the PDF writer embeds the fonts it falls back to, so dashes, middle dots and
// emoji survive. Units are points (1/72 inch).
//
//   pdf::PdfDocument doc;                                   // US Letter, 40 pt margins
//   doc.header().text(name, {.size = 18, .bold = true});
//   doc.header().gap(8).rule();
//   doc.setFooter([](int page, int count) { return QStringLiteral("Page %1 of %2").arg(page).arg(count); },
//                 {.size = 9, .align = Qt::AlignRight});
//   doc.body().text(QStringLiteral("Bins"), {.size = 14}, /*above*/ 12, /*below*/ 6);
//   doc.body().table({{"Item", 3}, {"Qty", 1, Qt::AlignRight}}, rows);
//   const QByteArray bytes = doc.toPdf();                   // lays out, then paints
//   doc.paint(printer);                                     // the same pages, in vector
//
// Everything is laid out before anything is painted, so a footer can say "Page 1 of 3". The
// layout is made once, against a 72-dpi reference device, and painted from there onto any
// paged device; changing the header, body or footer lays it out afresh.

#include <QByteArray>
#include <QList>
#include <QPageSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QPagedPaintDevice;
class QPaintDevice;

namespace corvane::pdf {

struct TextStyle {
    qreal size = 10;
    bool bold = false;
    Qt::Alignment align = Qt::AlignLeft;
};

struct Column {
    QString title;
    qreal weight = 1;  // share of the table's width
    Qt::Alignment align = Qt::AlignLeft;
};

struct TableStyle {
    TextStyle header{9, true};
    TextStyle body{10, false};
    qreal padding = 4;  // around each cell's text
    bool grid = true;   // thin lines between rows
    // The header row's alignment when it differs from the columns' (centred titles over
    // left-aligned cells).
    std::optional<Qt::Alignment> headerAlign;
    // Drawn above the repeated header row on every page the table continues on.
    QString continued;
    // Room kept below the last row for what follows it (a subtotal): when it does not fit, the
    // last row moves to the next page with it.
    qreal reserveAfter = 0;
};

// A run of blocks: text, gaps, rules and tables, laid out top to bottom.
class Flow {
public:
    Flow& text(const QString& text, TextStyle style = {}, qreal spaceAbove = 0, qreal spaceBelow = 0);
    // The last text starts a new page unless `room` points are left below it (a heading kept
    // with the start of its table).
    Flow& keepWithNext(qreal room);
    Flow& gap(qreal height);
    Flow& rule(qreal thickness = 0.8);
    // Rows of cell texts (a cell may hold line breaks); missing cells are empty.
    Flow& table(const QList<Column>& columns, const QList<QStringList>& rows, TableStyle style = {});

    struct Block;
    const QList<std::shared_ptr<Block>>& blocks() const { return blocks_; }

private:
    QList<std::shared_ptr<Block>> blocks_;
};

class PdfDocument {
public:
    struct Options {
        QPageSize pageSize = QPageSize(QPageSize::Letter);
        qreal margin = 40;
        QString title;  // the PDF's document title
    };
    PdfDocument();
    explicit PdfDocument(Options options);
    PdfDocument(const PdfDocument&);
    PdfDocument(PdfDocument&&) noexcept;
    PdfDocument& operator=(const PdfDocument&);
    PdfDocument& operator=(PdfDocument&&) noexcept;
    ~PdfDocument();

    Flow& header();
    Flow& body();
    // Drawn at the bottom of every page, inside the margin.
    void setFooter(std::function<QString(int page, int pageCount)> footer, TextStyle style = {});

    // The finished document.
    QByteArray toPdf() const;
    // Every page onto `device` (a printer, a print preview, a PDF writer), in vector, scaled
    // to its resolution and placed on the whole sheet, whatever margins the device keeps. A
    // page larger than the device's sheet is shrunk to fit, centred.
    // A printer's page range, when the user chose one, picks the pages. Throws when the device
    // cannot be painted on.
    void paint(QPagedPaintDevice& device) const;
    // Pages the document takes (lays out without painting).
    int pageCount() const;

private:
    struct Placed;
    struct Layout;
    QList<QList<Placed>> layout(QPaintDevice* device) const;
    const Layout& laidOut() const;

    Options options_;
    Flow header_;
    Flow body_;
    std::function<QString(int, int)> footer_;
    TextStyle footerStyle_;
    mutable std::shared_ptr<const Layout> laidOut_;  // shared by copies until one changes
};

}  // namespace corvane::pdf
