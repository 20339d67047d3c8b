// The printed reports as text (pdftotext): headers on every page, page numbers, groups,
// subtotals and totals from cents, variations in place of their parents, wrapping of long
// names, and the characters that must survive.

#include "pdf_text.h"
#include "core/pdf/pdf_document.h"
#include "data/reports/inventory_pdf.h"
#include "data/reports/report_text.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace corvane;
using test::pagesOf;
using test::squeezed;

namespace {

// Sets just the organization, so the tests give their own ids and names. A repeated key from the
// test replaces the default.
InventoryItem item(const QVariantMap& fields) {
    QVariantMap row{{"organization_id", "o"}};
    for (auto it = fields.begin(); it != fields.end(); ++it)
        row.insert(it.key(), it.value());
    return InventoryItem::fromMap(row);
}

InventoryFolder folder(const QString& id, const QString& name) {
    return InventoryFolder::fromMap({{"id", id}, {"organization_id", "o"}, {"name", name}});
}

// A fixed moment passed to build, so the generated line does not change from run to run. It is in
// local time because the expected text shows the local clock.
const QDateTime kNow(QDate(2026, 3, 5), QTime(16, 7), Qt::LocalTime);

}  // namespace

// Each report is filled in as a plain struct, built into a PDF at a given moment and read back as
// one text per page. Most checks look for phrases in squeezed text, since the spacing between
// table cells is a matter of layout; the wrapping check uses the raw lines instead. Column order
// still counts, because a phrase spans neighbouring cells.
class TstReportsPdf : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the other slots, and a failure here stops the run. A machine
    // without the tool thus reports one clear reason instead of a failure in each report test.
    void initTestCase() {
        if (QStandardPaths::findExecutable("pdftotext").isEmpty())
            QFAIL("pdftotext (poppler-utils) is missing");
    }

    void money_data() {
        QTest::addColumn<qint64>("cents");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "$0.00";
        QTest::newRow("cents") << qint64(7) << "$0.07";
        QTest::newRow("grouped") << qint64(123456789) << "$1,234,567.89";
        QTest::newRow("negative") << qint64(-250) << "-$2.50";
        // The smallest 64-bit value has no positive counterpart in 64 bits, so taking its absolute
        // value in that type would overflow. The sign must be split off in a wider type.
        QTest::newRow("64-bit edge") << std::numeric_limits<qint64>::min() << "-$92,233,720,368,547,758.08";
    }
    void money() {
        QFETCH(qint64, cents);
        QFETCH(QString, text);
        QCOMPARE(reportMoney(cents), text);
    }

    void extendedValueBeyond64Bits() {
        // The largest price times the largest 32-bit quantity is about 1.98e28 cents. The cast
        // comes before the multiplication, so the product is formed in 128 bits; casting the
        // result would be too late.
        const __int128 huge = static_cast<__int128>(std::numeric_limits<qint64>::max()) * 2147483647;
        QCOMPARE(reportMoney(huge), QStringLiteral("$198,070,406,193,427,123,593,837,281.29"));
    }

    void generatedMoment() {
        // U+202F is the narrow no-break space, which looks like a plain space in a failure
        // message. The second case checks that five past midnight reads as 12:05 and not 0:05.
        QCOMPARE(reportMoment(kNow), QString("Mar 5, 2026 4:07") + QChar(0x202F) + "PM");
        QCOMPARE(reportMoment(QDateTime(QDate(2026, 1, 2), QTime(0, 5), Qt::LocalTime)),
                 QString("Jan 2, 2026 12:05") + QChar(0x202F) + "AM");
    }

    void inventoryReport() {
        InventoryPdfReport r;
        r.inventoryName = "Main Workshop";
        r.folders = {folder("f1", "Paint"), folder("f2", "anchors")};
        // The parent's own quantity of 99 and price of $1,000.00 are far from its variations'
        // figures, so a total that used them would stand out. The folder gone is not in the list
        // of folders.
        r.items = {
            item({{"id", "p"}, {"name", "Interior Paint 1 L"}, {"sku", "PNT-INT"}, {"folder_id", "f1"},
                  {"variation_count", 2}, {"quantity", 99}, {"price_cents", 100000}}),
            item({{"id", "v1"}, {"name", "Blue"}, {"parent_item_id", "p"}, {"quantity", 3}, {"price_cents", 250}}),
            item({{"id", "v2"}, {"name", "Red"}, {"parent_item_id", "p"}, {"quantity", 4}, {"price_cents", 250}}),
            item({{"id", "a"}, {"name", "Wall Plug 8 mm"}, {"folder_id", "f2"}, {"quantity", 5}}),
            item({{"id", "u"}, {"name", "Loose tape"}, {"quantity", 2}, {"price_cents", 123456}, {"cost_cents", 99}}),
            item({{"id", "g"}, {"name", "Ghost"}, {"folder_id", "gone"}, {"quantity", 1}, {"price_cents", 1}}),
        };
        const QStringList pages = pagesOf(r.build(kNow));
        QCOMPARE(pages.size(), 1);
        const QString text = squeezed(pages.first());
        QVERIFY2(text.contains("Main Workshop Inventory report · All folders Generated Mar 5, 2026"), qPrintable(text));
        // Groups by folder name, the group in no folder last; a folder not in the list reads "Folder".
        const QStringList headings{"Folder", "anchors", "Paint", "Unfiled"};
        int at = -1;
        for (const QString& h : headings) {
            // The search starts just after the previous heading, so a heading printed too early is
            // not found and gives -1. Matching the table header with it keeps a folder name
            // elsewhere on the page from counting.
            const int next = text.indexOf(h + " Item SKU Qty Purchase Our cost Ext. purchase", at + 1);
            QVERIFY2(next > at, qPrintable(h + " in order: " + text));
            at = next;
        }
        // The parent's row still shows its own figures, 99 times $1,000.00, although they do not
        // enter the subtotal.
        QVERIFY(text.contains("Interior Paint 1 L (2 vars) PNT-INT 99 $1,000.00 — $99,000.00"));
        // Red prints above Blue, so variations are not in name order; Red has the larger quantity,
        // 4 against 3.
        QVERIFY(text.indexOf("· Red 4 $2.50 — $10.00") < text.indexOf("· Blue 3 $2.50 — $7.50"));
        // The parent adds its variations (7 units, $17.50), not its own 99.
        QVERIFY2(text.contains("Subtotal · qty 7 · $17.50"), qPrintable(text));
        // A price that is not set prints as a dash, not as $0.00, and adds nothing to the
        // subtotal.
        QVERIFY(text.contains("Wall Plug 8 mm 5 — — —"));
        QVERIFY(text.contains("Subtotal · qty 5 · $0.00"));
        // The extended amount uses the purchase price and not the cost: 2 times $1,234.56 is
        // $2,469.12.
        QVERIFY(text.contains("Loose tape 2 $1,234.56 $0.99 $2,469.12"));
        // The quantities are 7, 5, 2 and 1. The amounts are $17.50, $0.00, $2,469.12 and $0.01
        // from the item in the unknown folder, which is counted too.
        QVERIFY2(text.contains("TOTAL · qty 15 · $2,486.63"), qPrintable(text));
    }

    // Nested folders of the same name are told apart by their paths, in the tree's order; a
    // group that runs onto later pages says whose rows they are at the top of each.
    void nestedFoldersAcrossPages() {
        InventoryPdfReport r;
        r.inventoryName = "Big Store";
        const auto child = [](const QString& id, const QString& name, const QString& parent) {
            return InventoryFolder::fromMap(
                {{"id", id}, {"organization_id", "o"}, {"name", name}, {"parent_folder_id", parent}});
        };
        r.folders = {folder("a", "Aisle A"), folder("b", "Aisle B"), child("a1", "Bay 1", "a"), child("b1", "Bay 1", "b")};
        // One row in the first bay and 90 in the second, so the page break falls inside the second
        // group.
        r.items.append(item({{"id", "x"}, {"name", "Anchor"}, {"folder_id", "a1"}, {"quantity", 1}}));
        // Padding to three digits makes name order match number order, so Bolt 089 is the last row
        // by either.
        for (int i = 0; i < 90; ++i)
            r.items.append(item({{"id", QString("i%1").arg(i)}, {"name", QString("Bolt %1").arg(i, 3, 10, QChar('0'))},
                                 {"folder_id", "b1"}, {"quantity", 1}}));
        const QStringList pages = pagesOf(r.build(kNow));
        QVERIFY(pages.size() >= 2);
        const QString all = squeezed(pages.join(" "));
        QVERIFY2(all.indexOf("Aisle A / Bay 1 Item SKU") >= 0, qPrintable(all));
        QVERIFY(all.indexOf("Aisle A / Bay 1 Item SKU") < all.indexOf("Aisle B / Bay 1 Item SKU"));
        for (int i = 0; i < pages.size(); ++i)
            QVERIFY(squeezed(pages.at(i)).contains(QString("Page %1 of %2").arg(i + 1).arg(pages.size())));
        // Starts at the second page, as the first opens with the group's normal heading and not
        // the continued one.
        for (int i = 1; i < pages.size(); ++i) {
            const QString text = squeezed(pages.at(i));
            const int body = text.indexOf("Aisle B / Bay 1 (continued) Item SKU");
            QVERIFY2(body >= 0, qPrintable(text));
            // A Bolt row above the continued heading would stand on the page without saying which
            // bay it belongs to.
            QVERIFY2(!text.left(body).contains("Bolt"), qPrintable(text));
        }
        // The last row and the subtotal must share the final page. The subtotal covers all 90
        // rows, not just those on that page.
        QVERIFY2(squeezed(pages.last()).contains("Bolt 089 1 — — — Subtotal · qty 90"), qPrintable(pages.last()));
    }

    void scopes() {
        InventoryPdfReport r;
        r.inventoryName = "Depot";
        r.items = {item({{"id", "a"}, {"name", "A"}, {"folder_id", "f1"}, {"quantity", 1}})};
        // The one item lies in f1, so this scope leaves it out and the total must be 0. The
        // printed scope comes from scopeName, not from the id.
        r.folderId = "elsewhere";
        r.scopeName = "Items not in a folder";
        const QString text = squeezed(pagesOf(r.build(kNow)).join(""));
        QVERIFY2(text.contains("Inventory report · Folder: Items not in a folder"), qPrintable(text));
        QVERIFY(text.contains("TOTAL · qty 0 · $0.00 No items in this scope."));
    }

    // Many rows: the header and the table's header row on every page, "Page n of N" after
    // the whole layout, long names wrapped rather than cut, odd characters intact.
    void lowStockAcrossPages() {
        LowStockPdfReport r;
        r.inventoryName = "Main Workshop";
        const QString longName = QString("Long ") + QString("name ").repeated(59) + "END";  // 300 characters
        // The long name belongs to the item that sorts after the Item rows, so its wrapping is
        // tested near the end of a table that already spans pages.
        r.items.append(item({{"id", "l"}, {"name", longName}, {"quantity", 0}}));
        // A source of two spaces counts as no source and prints as a dash, which the later check
        // on this row relies on.
        r.items.append(item({{"id", "e"}, {"name", "Zz emoji 🔩 — dash · dot"}, {"sku", "Z-1"}, {"quantity", 1},
                             {"min_quantity", 1}, {"source_of_purchase", "  "}, {"price_cents", 123456}}));
        for (int i = 0; i < 120; ++i)
            r.items.append(item({{"id", QString("i%1").arg(i)}, {"name", QString("Item %1").arg(i, 3, 10, QChar('0'))},
                                 {"quantity", 1}, {"min_quantity", 2}, {"source_of_purchase", " Acme "}}));
        const QStringList pages = pagesOf(r.build(kNow));
        QVERIFY(pages.size() >= 3);
        for (int i = 0; i < pages.size(); ++i) {
            const QString text = squeezed(pages.at(i));
            // Checked on each page in turn, so a title or table header drawn just on the first
            // page fails.
            QVERIFY2(text.contains("Main Workshop Low stock report Items at or below their minimum stock alert · Generated"),
                     qPrintable(text));
            QVERIFY2(text.contains("Item Qty Min alert Purchase price Purchase source"), qPrintable(text));
            QVERIFY2(text.contains(QString("Page %1 of %2").arg(i + 1).arg(pages.size())), qPrintable(text));
        }
        const QString all = squeezed(pages.join(""));
        QVERIFY(all.contains("122 items need attention"));
        QVERIFY(all.indexOf("Item 119") < all.indexOf("Long name"));
        // The emoji needs a font that has it; the text around it stays whole either way.
        QVERIFY2(all.contains("Zz emoji") && all.contains("— dash · dot"), qPrintable(all));
        // The SKU follows the other cells in the extracted text because it is printed beneath the
        // name and not in a column of its own.
        QVERIFY2(all.contains("dot 1 1 $1,234.56 — SKU: Z-1"), qPrintable(all));
        // END is the last word of the long name, so finding it shows that the name was not cut
        // short.
        QVERIFY(all.contains("END"));
        // Wrapped: the long name takes several lines of its cell.
        int wrapped = 0;
        // Counts raw text lines, because the line breaks are what show the wrapping. A name kept
        // on one line would give a count of 1.
        for (const QString& line : pages.join("").split('\n'))
            wrapped += line.contains("name name") ? 1 : 0;
        QVERIFY2(wrapped >= 3, qPrintable(all));
    }

    void lowStockTexts_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << 0 << "No items are currently low on stock.";
        QTest::newRow("one") << 1 << "1 item need attention";
        QTest::newRow("two") << 2 << "2 items need attention";
    }
    void lowStockTexts() {
        QFETCH(int, count);
        QFETCH(QString, expected);
        LowStockPdfReport r;
        for (int i = 0; i < count; ++i)
            r.items.append(item({{"id", QString::number(i)}, {"name", QString("N%1").arg(i)}}));
        const QStringList pages = pagesOf(r.build(kNow));
        // Even the empty report makes a page, so the message about no low items has somewhere to
        // stand and the footer reads 1 of 1.
        QCOMPARE(pages.size(), 1);
        QVERIFY2(squeezed(pages.first()).contains(expected), qPrintable(pages.first()));
        QVERIFY(squeezed(pages.first()).contains("Page 1 of 1"));
    }

    // Parent is left out at quantity 0 because it has variations, and they are judged instead. Var
    // counts as low because 5 is equal to its minimum of 5, while Ok at 6 is not. Zero is low even
    // with no minimum set. The second item with the id zero is dropped, so the first one wins.
    void whichItemsAreLow() {
        const QList<InventoryItem> items{
            item({{"id", "p"}, {"name", "Parent"}, {"variation_count", 1}, {"quantity", 0}}),
            item({{"id", "v"}, {"name", "Var"}, {"parent_item_id", "p"}, {"quantity", 5}, {"min_quantity", 5}}),
            item({{"id", "ok"}, {"name", "Ok"}, {"quantity", 6}, {"min_quantity", 5}}),
            item({{"id", "zero"}, {"name", "Zero"}, {"quantity", 0}}),
            item({{"id", "zero"}, {"name", "Zero again"}, {"quantity", 0}}),
        };
        QStringList names;
        for (const InventoryItem& i : lowStockItems(items))
            names << i.name();
        QCOMPARE(names, (QStringList{"Var", "Zero"}));
    }
};

// Starts a GUI application before the slots run, which Qt's font classes require.
QTEST_MAIN(TstReportsPdf)
#include "tst_reports_pdf.moc"
