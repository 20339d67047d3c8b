// The inventory CSV as a format: the tokenizer, header rules and aliases, one row's reading,
// export and template byte for byte, and what the import refuses before it sends a row.

#include "data/reports/inventory_csv.h"
#include "data/reports/inventory_import_export.h"

#include <QtTest>

#include <cmath>

using namespace corvane;

namespace {

// Builds an item from a small default row. QVariantMap::insert replaces an existing key, so a test
// lists just the fields it cares about, and an "id" or "name" given there overrides "i" or "x".
InventoryItem item(const QVariantMap& fields) {
    QVariantMap row{{"id", "i"}, {"organization_id", "o"}, {"name", "x"}};
    for (auto it = fields.begin(); it != fields.end(); ++it)
        row.insert(it.key(), it.value());
    return InventoryItem::fromMap(row);
}

// A folder without a parent gets no parent_folder_id key at all, not a null value, because the
// default QVariant is invalid and fails the isValid check. Pass the parent's id to nest the
// folder.
InventoryFolder folder(const QString& id, const QString& name, const QVariant& parent = {}) {
    QVariantMap row{{"id", id}, {"organization_id", "o"}, {"name", name}};
    if (parent.isValid())
        row.insert("parent_folder_id", parent);
    return InventoryFolder::fromMap(row);
}

// The full header line with its line end, so expected rows can be appended straight after it. The
// export test starts its expected text with it, and skippedRecords parses it alone as a file
// without data.
const QString kHeader = QStringLiteral(
    "name,sku,description,folder,quantity,min_quantity,purchase_price,cost,source,tags,parent_sku\n");

}  // namespace

// Qt Test runs the private slots one by one, and a slot with a twin ending in _data runs once for
// each row of that twin. The cases build up from text to records, from records to typed rows, and
// from rows to what the import sends, with the writing side checked against exact strings. Reading
// is lenient on purpose in places where importRefusal is strict, so a change to one side must be
// checked against both rowReading and refusals.
class TstInventoryCsv : public QObject {
    Q_OBJECT

private slots:
    void tokenizer_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<QStringList>>("records");
        using R = QList<QStringList>;
        QTest::newRow("plain, no final line end") << "a,b\nc,d" << R{{"a", "b"}, {"c", "d"}};
        QTest::newRow("final line end adds nothing") << "a,b\n" << R{{"a", "b"}};
        // The empty line is kept as a record with one empty field. Row parsing drops it later but
        // still counts it, so the reported record numbers depend on the tokenizer keeping it.
        QTest::newRow("empty line in the middle") << "a\n\nb\n" << R{{"a"}, {""}, {"b"}};
        // A CR LF pair ends one record, not two. Counting its halves separately would put an empty
        // record between a and b.
        QTest::newRow("CR LF and lone CR") << "a\r\nb\rc" << R{{"a"}, {"b"}, {"c"}};
        QTest::newRow("quoted comma, LF and doubled quote")
            << "\"x, \"\"y\"\"\nz\",2\n" << R{{"x, \"y\"\nz", "2"}};
        QTest::newRow("CR inside quotes reads as LF") << "\"a\rb\",c" << R{{"a\nb", "c"}};
        // A quote may open after text has begun. Here ab is followed by the quoted c,d and then a
        // plain e, which join into the single field abc,de.
        QTest::newRow("quote opening mid-field") << "ab\"c,d\"e,f" << R{{"abc,de", "f"}};
        // End of input closes an open quote, so the LF stays inside the field and no error is
        // raised.
        QTest::newRow("unterminated quote ends the field") << "a,\"bc\nd" << R{{"a", "bc\nd"}};
        QTest::newRow("trailing comma") << "a," << R{{"a", ""}};
        // Empty text gives no records at all, unlike an empty line, which gives one record with an
        // empty field.
        QTest::newRow("nothing") << "" << R{};
    }
    void tokenizer() {
        QFETCH(QString, text);
        QFETCH(QList<QStringList>, records);
        // Compares the whole nested list, so an extra or missing record or field fails as well as
        // a wrong value.
        QCOMPARE(parseCsv(text), records);
    }

    // Files saved by a spreadsheet in a comma-decimal locale separate cells with semicolons or
    // tabs; a comma file whose names hold semicolons stays a comma file.
    void separators_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("quantity");
        QTest::newRow("comma") << "name,quantity\nBolt; M6,4\n" << "Bolt; M6" << 4;
        // The comma inside Bolt, M6 must stay part of the name once the header has settled on
        // semicolons, although the cell is not quoted.
        QTest::newRow("semicolon") << "name;quantity\nBolt, M6;4\n" << "Bolt, M6" << 4;
        QTest::newRow("tab") << "name\tquantity\nBolt\t4\n" << "Bolt" << 4;
        // Outside its quotes this header has two commas and no semicolon. If the quoted semicolon
        // decided the separator, the name column would not be found.
        QTest::newRow("quoted semicolon header stays comma") << "\"name;x\",name,quantity\na,Bolt,4\n" << "Bolt" << 4;
    }
    void separators() {
        QFETCH(QString, file);
        QFETCH(QString, name);
        QFETCH(int, quantity);
        const QList<InventoryCsvRow> rows = InventoryCsv::parse(file);
        // The size is checked first because a failed QCOMPARE leaves the function, which keeps
        // rows[0] from being read on an empty list.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].name, name);
        QCOMPARE(rows[0].quantity, quantity);
    }

    void escaping_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain, spaces kept") << " a b " << " a b ";
        QTest::newRow("comma") << "a,b" << "\"a,b\"";
        QTest::newRow("quote doubled") << "say \"hi\"" << "\"say \"\"hi\"\"\"";
        QTest::newRow("LF") << "a\nb" << "\"a\nb\"";
        QTest::newRow("CR") << "a\rb" << "\"a\rb\"";
        // Field escaping deals with quoting alone. The apostrophe put before a formula is added
        // elsewhere in the export, as the =cmd source in exportBytes shows.
        QTest::newRow("formula prefix stays") << "=SUM(A1)" << "=SUM(A1)";
    }
    void escaping() {
        QFETCH(QString, field);
        QFETCH(QString, written);
        // Checks the written form first, then reads it back with a second field x behind it, so a
        // quote left open would swallow the separator and show up as a wrong record.
        QCOMPARE(escapeCsvField(field), written);
        // Every written field reads back as itself, a CR as LF.
        QCOMPARE(parseCsv(written + ",x\n"), (QList<QStringList>{{QString(field).replace('\r', '\n'), "x"}}));
    }

    // One data row under a header; the column read and its value as text.
    void rowReading_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        QTest::newRow("header trimmed and any case") << "Name, SKU ,Price,Min\nBolt,B-1,2.5,3\n" << "sku" << "B-1";
        QTest::newRow("price alias") << "Name, SKU ,Price,Min\nBolt,B-1,2.5,3\n" << "price" << "250";
        QTest::newRow("min alias") << "Name, SKU ,Price,Min\nBolt,B-1,2.5,3\n" << "min" << "3";
        // Both aliases are present and min stands first in the file, yet min_stock supplies the 2.
        // The precedence comes from the alias, not from the column position.
        QTest::newRow("min_stock before min") << "name,min,min_stock\nBolt,1,2\n" << "min" << "2";
        // The presence of the min_quantity column decides, not its content. Its empty cell reads
        // as 0, and the 7 under min_stock is ignored.
        QTest::newRow("min_quantity wins even empty") << "name,min_quantity,min_stock\nBolt,,7\n" << "min" << "0";
        QTest::newRow("source alias") << "name,source_of_purchase\nBolt,Acme\n" << "source" << "Acme";
        QTest::newRow("later duplicate column wins") << "name,sku,sku\nBolt,A,B\n" << "sku" << "B";
        // Without the trim the first header would not equal name, and the file would be rejected
        // for having no name column.
        QTest::newRow("byte-order mark trimmed off the header") << "\uFEFFname,sku\nBolt,A\n" << "name" << "Bolt";
        // Trimming a cell covers the byte-order mark and the no-break space U+00A0 as well as
        // plain spaces.
        QTest::newRow("byte-order mark trimmed off a cell") << "name\n\uFEFF Bolt \u00A0\n" << "name" << "Bolt";
        QTest::newRow("short record reads empty") << "name,sku,quantity\nBolt\n" << "quantity" << "0";
        // The lenient reading cuts the fraction off and does not round: 12.9 becomes 12. The
        // import refuses the same text in refusals.
        QTest::newRow("quantity 12.9") << "name,quantity\nBolt,12.9\n" << "quantity" << "12";
        QTest::newRow("quantity 1,200") << "name,quantity\nBolt,\"1,200\"\n" << "quantity" << "0";
        QTest::newRow("quantity signed") << "name,quantity\nBolt,-5\n" << "quantity" << "-5";
        // A number too large for 64 bits falls back to 0 and is not clamped to the largest value.
        QTest::newRow("quantity beyond 64 bits") << "name,quantity\nBolt,99999999999999999999\n" << "quantity" << "0";
        // The dollar sign and grouping comma are removed before the number is read: $1,234.50
        // becomes 1234.50, which is 123450 cents.
        QTest::newRow("price with $ and grouping") << "name,purchase_price\nBolt,\"$1,234.50\"\n" << "price" << "123450";
        // The comma in 4,50 is not followed by a group of three digits, so it is not dropped as
        // grouping. Dropping it would turn 4.50 into 450.00. The row still parses, without an
        // amount.
        QTest::newRow("decimal comma reads as no amount") << "name,purchase_price\nBolt,\"4,50\"\n" << "price" << "(none)";
        QTest::newRow("grouping with a point") << "name,purchase_price\nBolt,\"12,345.5\"\n" << "price" << "1234550";
        // One leading apostrophe is removed when a formula character such as = or - follows it.
        // This undoes the guard that the export adds, so a SKU like -0042 still matches after a
        // round trip.
        QTest::newRow("guarded formula cell reads back") << "name,sku\n'=SUM(A1),'-0042\n" << "name" << "=SUM(A1)";
        QTest::newRow("guarded SKU reads back") << "name,sku\n'=SUM(A1),'-0042\n" << "sku" << "-0042";
        QTest::newRow("an apostrophe before text stays") << "name\n'80s lamp\n" << "name" << "'80s lamp";
        // The amount times 100 is -12.5, and the half goes away from zero to -13. Rounding the
        // half upward would give -12.
        QTest::newRow("half away from zero") << "name,cost\nBolt,-0.125\n" << "cost" << "-13";
        QTest::newRow("exponent") << "name,cost\nBolt,1.5e2\n" << "cost" << "15000";
        // Both semicolon and comma separate tags. The pieces are a, b, an empty one, c and another
        // empty one, and the empty ones are dropped after trimming.
        QTest::newRow("tags split and trimmed") << "name,tags\nBolt,\"a; b,,c ;\"\n" << "tags" << "a|b|c";
        QTest::newRow("empty sku is none") << "name,sku\nBolt,  \n" << "sku" << "(none)";
        QTest::newRow("record numbers count records, not lines")
            << "name,description\nA,\"two\nlines\"\n\nB,x\n" << "lastRecord" << "4";
    }
    void rowReading() {
        QFETCH(QString, file);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        const QList<InventoryCsvRow> rows = InventoryCsv::parse(file);
        QVERIFY(!rows.isEmpty());
        // The last row is taken so that the record-number case looks at B. The other cases have a
        // single data row, so last and first are the same there.
        const InventoryCsvRow& r = rows.last();
        // A column name that the chain below does not know leaves this string empty, and the
        // comparison with the expected text then fails.
        QString actual;
        if (field == "name")
            actual = r.name;
        else if (field == "sku")
            actual = r.sku.value_or("(none)");
        else if (field == "price")
            actual = r.purchasePriceCents ? QString::number(*r.purchasePriceCents) : "(none)";
        else if (field == "cost")
            actual = r.costCents ? QString::number(*r.costCents) : "(none)";
        else if (field == "min")
            actual = QString::number(r.minQuantity);
        else if (field == "quantity")
            actual = QString::number(r.quantity);
        else if (field == "source")
            actual = r.source.value_or("(none)");
        else if (field == "tags")
            actual = r.tags.join('|');
        else if (field == "lastRecord")
            actual = QString::number(r.record);
        QCOMPARE(actual, expected);
    }

    // NaN and infinities are accepted as amounts by the parser and kept as doubles. 1e400 exceeds
    // the range of a double and reads as infinity. Turning these down is left to importRefusal.
    void specialAmounts() {
        const auto rows = InventoryCsv::parse("name,purchase_price,cost\nA,NaN,Infinity\nB,-Infinity,1e400\n");
        QCOMPARE(rows.size(), 2);
        QVERIFY(std::isnan(*rows[0].purchasePrice));
        QVERIFY(std::isinf(*rows[0].cost) && *rows[0].cost > 0);
        QVERIFY(std::isinf(*rows[1].purchasePrice) && *rows[1].purchasePrice < 0);
        QVERIFY(std::isinf(*rows[1].cost));
        // An infinite amount has no value in cents, so the optional stays empty while cost itself
        // is set.
        QVERIFY(!rows[1].costCents);
    }

    void formatErrors_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        QTest::newRow("no name column")
            << "sku,quantity\nA,1\n"
            << "CSV must include a \"name\" column. Expected headers: name, sku, description, folder, quantity, "
               "min_quantity, purchase_price, cost, source, tags, parent_sku";
        // One bad amount rejects the whole file, even though row A before it is fine. Counting the
        // header as record 1 makes B record 3.
        QTest::newRow("amount with a currency word") << "name,purchase_price\nA,1\nB,12.50 USD\n"
                                                    << "Invalid amount “12.50 USD” in column purchase_price (record 3)";
    }
    void formatErrors() {
        QFETCH(QString, file);
        QFETCH(QString, message);
        // QFAIL is reached just when parse returns normally. A CsvFormatError jumps past it to the
        // handler, where the message is compared in full, and an exception of another type is not
        // caught here.
        try {
            InventoryCsv::parse(file);
            QFAIL("no format error");
        } catch (const CsvFormatError& e) {
            QCOMPARE(e.message(), message);
        }
    }

    void skippedRecords() {
        QVERIFY(InventoryCsv::parse(kHeader).isEmpty());
        // Text without a header gives an empty list, not the error about the missing name column.
        QVERIFY(InventoryCsv::parse("").isEmpty());
        // The record of blank cells and the record with a SKU but no name are both dropped without
        // an error. They still count, so A after them is record 4.
        const auto rows = InventoryCsv::parse("name,sku\n , \n,NONAME\nA,1\n");
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].record, 4);
    }

    void columnsOfTheHeader() {
        QCOMPARE(InventoryCsv::parseWithColumns("Name,SKU,Quantity\nA,1,2\n").columns,
                 (QStringList{"name", "sku", "quantity"}));
        // Aliases are reported under their full column names, in the order of the export header
        // and not of the file: min_quantity comes before purchase_price although price stood
        // first. A header without data rows still yields its columns.
        QCOMPARE(InventoryCsv::parseWithColumns("name,price,min,source_of_purchase\n").columns,
                 (QStringList{"name", "min_quantity", "purchase_price", "source"}));
    }

    // Compares encoded bytes, so a byte-order mark, CR LF line ends or a different encoding of the
    // dash would fail. The dash takes the three bytes E2 80 94 in UTF-8.
    void templateBytes() {
        const QByteArray expected =
            "name,sku,description,folder,quantity,min_quantity,purchase_price,cost,source,tags,parent_sku\n"
            "Example cable,CAB-001,Sample row \xE2\x80\x94 delete before import,Electrical,10,2,4.50,2.00,"
            "Supplier Co,cable; stock,\n";
        QCOMPARE(InventoryCsv::toBytes(InventoryCsv::templateCsv()), expected);
    }

    void exportBytes() {
        // f2 lies inside f1 and gives the path Shop / Tools. The two loop folders name each other
        // as parent, so building a path must stop at a folder it has already visited; loop1 comes
        // out as L2 / L1.
        const QList<InventoryFolder> folders{folder("f1", "Shop"), folder("f2", "Tools", "f1"),
                                             folder("loop1", "L1", "loop2"), folder("loop2", "L2", "loop1")};
        // The items are listed out of order, with a variation right after its parent, to show that
        // the export sorts them. Case is ignored, so paint comes before Zebra, and rows with a
        // parent follow all those without one.
        const QList<InventoryItem> items{
            item({{"id", "p"}, {"name", "paint"}, {"sku", "PNT"}, {"folder_id", "f2"}, {"price_cents", 1999},
                  {"cost_cents", 7}, {"quantity", 3}, {"min_quantity", 1}, {"tags", QVariantList{"a", "b"}}}),
            item({{"id", "v1"}, {"name", "Paint - Blue"}, {"parent_item_id", "p"}, {"sku", "PNT-B"}}),
            item({{"id", "n"}, {"name", "Zebra, \"big\""}, {"description", "two\nlines"}, {"folder_id", "loop1"},
                  {"price_cents", -250}}),
            item({{"id", "a"}, {"name", "Anchor"}, {"source_of_purchase", "=cmd"}, {"folder_id", "gone"}}),
            item({{"id", "o"}, {"name", "orphan"}, {"parent_item_id", "nosku"}}),
            item({{"id", "nosku"}, {"name", "Bare"}}),
        };
        // Variations come last, so an import reading from the top meets the parent's SKU before
        // the row that names it. The unknown folder gone and the parent without a SKU both leave
        // their cells empty. The source =cmd gets an apostrophe, but the negative amount -2.50
        // does not, so it stays a number.
        const QString expected = kHeader +
                                 "Anchor,,,,0,0,,,'=cmd,,\n"
                                 "Bare,,,,0,0,,,,,\n"
                                 "paint,PNT,,Shop / Tools,3,1,19.99,0.07,,a; b,\n"
                                 "\"Zebra, \"\"big\"\"\",,\"two\nlines\",L2 / L1,0,0,-2.50,,,,\n"
                                 "orphan,,,,0,0,,,,,\n"
                                 "Paint - Blue,PNT-B,,,0,0,,,,,PNT\n";
        QCOMPARE(InventoryCsv::exportCsv(folders, items), expected);
    }

    void roundTrip() {
        // The values sit at the edges: the largest 32-bit quantity, a price whose cents must
        // survive the trip through decimal text, characters beyond Latin, and a description that
        // needs quoting for its comma, quotes and line break.
        const QList<InventoryItem> items{
            item({{"id", "1"}, {"name", "Wall plug 8 mm — grey · 🔩"}, {"sku", "WP-8"}, {"price_cents", 123456789},
                  {"tags", QVariantList{"x", "y z"}}, {"quantity", 2147483647}, {"description", "a,\"b\"\r\nc"}}),
        };
        const auto rows = InventoryCsv::parse(InventoryCsv::exportCsv({}, items));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].name, items[0].name());
        QCOMPARE(rows[0].sku, std::optional<QString>("WP-8"));
        QCOMPARE(rows[0].purchasePriceCents, std::optional<qint64>(123456789));
        QCOMPARE(rows[0].quantity, 2147483647);
        QCOMPARE(rows[0].tags, (QStringList{"x", "y z"}));
        QCOMPARE(*rows[0].description, QString("a,\"b\"\nc"));  // CR LF reads as LF
    }

    // What the import refuses before sending: the lenient reading would book "1,200" as 0.
    void refusals_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reason");
        QTest::newRow("whole number") << "name,quantity\nA,12\n" << "";
        // The test is on the value, not on the spelling: 12.0 has no fraction left over and
        // passes, while 12.9 does not.
        QTest::newRow("whole with .0") << "name,quantity\nA,12.0\n" << "";
        // An empty cell is no refusal, so leaving a quantity blank differs from writing something
        // unreadable.
        QTest::newRow("empty quantity") << "name,quantity\nA,\n" << "";
        QTest::newRow("grouped thousands") << "name,quantity\nA,\"1,200\"\n" << "quantity “1,200” is not a whole number";
        QTest::newRow("fraction") << "name,quantity\nA,12.9\n" << "quantity “12.9” is not a whole number";
        // 3000000000 is a whole number but lies above 2147483647, the largest 32-bit value, and so
        // gets its own reason.
        QTest::newRow("beyond 32 bits") << "name,quantity\nA,3000000000\n" << "quantity “3000000000” is out of range";
        QTest::newRow("minimum") << "name,min\nA,x\n" << "minimum quantity “x” is not a whole number";
        QTest::newRow("NaN price") << "name,price\nA,NaN\n" << "purchase price is not a finite number";
        QTest::newRow("huge cost") << "name,cost\nA,1e400\n" << "cost is not a finite number";
        // 1e17 is finite, but in cents it is 1e19, above the 64-bit limit of about 9.22e18.
        QTest::newRow("cost beyond cents") << "name,cost\nA,1e17\n" << "cost is too large";
        QTest::newRow("decimal comma price") << "name,price\nA,\"4,50\"\n"
                                             << "purchase price “4,50” has a decimal comma; write it as 4.50";
        // The suggested spelling drops the grouping points and turns the comma into a point, so
        // 1.234,5 becomes 1234.5.
        QTest::newRow("decimal comma cost, points grouping")
            << "name,cost\nA,\"1.234,5\"\n" << "cost “1.234,5” has a decimal comma; write it as 1234.5";
        QTest::newRow("grouped price") << "name,price\nA,\"$1,234.50\"\n" << "";
    }
    void refusals() {
        QFETCH(QString, file);
        QFETCH(QString, reason);
        // The columns go along with the row because importRefusal takes both, and importRowsJson
        // gets them inside the parsed result.
        const ParsedInventoryCsv parsed = InventoryCsv::parseWithColumns(file);
        QCOMPARE(importRefusal(parsed.rows.first(), parsed.columns), reason);
        // The same reason must reach the JSON. An accepted row may lack the refuse key altogether,
        // since a missing value reads as an empty string and equals the empty reason.
        const QJsonObject sent = importRowsJson(parsed).first().toObject();
        QCOMPARE(sent.value("refuse").toString(), reason);
        // A refused row carries none of these numbers, so a value that was read leniently, such as
        // 0 for 1,200, cannot be booked by the receiver.
        if (!reason.isEmpty())
            QVERIFY(!sent.contains("quantity") && !sent.contains("min") && !sent.contains("cost"));
    }

    void strictUtf8() {
        // C3 A9 is a valid UTF-8 pair for é. In the second input E9 announces a three-byte
        // sequence but a line end follows, so decoding throws and does not put in a replacement
        // character.
        QCOMPARE(decodeCsvBytes("name\nCaf\xC3\xA9\n"), QString("name\nCafé\n"));
        QVERIFY_THROWS_EXCEPTION(CsvFormatError, decodeCsvBytes("name\nCaf\xE9\n"));  // Windows-1252
    }

    void texts() {
        // A run of characters unfit for a file name becomes one underscore: the space and # before
        // the 2 collapse together. The path case shows that dots and slashes go the same way.
        QCOMPARE(exportFileName("Main Shop #2"), "Main_Shop_2_export.csv");
        QCOMPARE(exportFileName(""), "inventory_export.csv");
        QCOMPARE(exportFileName("../etc/passwd"), "_etc_passwd_export.csv");
        QCOMPARE(importConfirmText(3, ""),
                 QString("Import 3 row(s) into “this inventory”?\n\n• Existing items matched by SKU are updated\n"
                         "• New names/SKUs are created\n• Quantity changes go through stock history\n"
                         "• Folders are created if missing\n\nThis cannot be fully undone automatically."));
        ImportSummary s;
        s.created = 1;
        s.skipped = 9;
        for (int i = 1; i <= 9; ++i)
            s.issues << QString("issue %1").arg(i);
        s.unchanged = 4;
        // Every issue, not the first eight only.
        QCOMPARE(importSummaryText(s),
                 QString("Created: 1\nUpdated: 0\nUnchanged: 4\nQty adjusted: 0\nFolders created: 0\nSkipped: 9\n"
                         "\nIssues:\nissue 1\nissue 2\nissue 3\nissue 4\nissue 5\nissue 6\n"
                         "issue 7\nissue 8\nissue 9"));
        // Covers the wording for missing values: an empty folder reads as no folder, an empty
        // price as none, and a field with neither before nor after just says that it changed.
        const QVariantList changes{QVariantMap{
            {"record", 3},
            {"name", "Plug"},
            {"fields", QVariantList{QVariantMap{{"field", "name"}, {"before", "Plug"}, {"after", "Wall plug"}},
                                    QVariantMap{{"field", "folder"}, {"before", ""}, {"after", "Shop / Bins"}},
                                    QVariantMap{{"field", "price"}, {"before", "1.00"}, {"after", ""}},
                                    QVariantMap{{"field", "tags"}}}}}};
        QCOMPARE(importChangeLines(changes),
                 QStringList{"Record 3 · Plug: name “Plug” → “Wall plug”; folder no folder → “Shop / Bins”; "
                             "price $1.00 → none; tags changed"});
        // The first row has empty SKU and folder and no parent key, the second has all three, so
        // both forms of each phrase are covered.
        const QVariantList creates{QVariantMap{{"record", 4}, {"name", "Rag"}, {"sku", ""}, {"folder", ""}},
                                   QVariantMap{{"record", 5}, {"name", "Small"}, {"sku", "S-1"}, {"folder", "Bins"},
                                               {"parent", "Lamp"}}};
        QCOMPARE(importCreateLines(creates), (QStringList{"Record 4 · Rag (no SKU), in no folder",
                                                          "Record 5 · Small (S-1), a variation of Lamp, in Bins"}));
    }
};

// These tests need no window system, so a core application is enough. The moc output is included
// below because the Q_OBJECT class is defined in this .cpp file and not in a header.
QTEST_GUILESS_MAIN(TstInventoryCsv)
#include "tst_inventory_csv.moc"
