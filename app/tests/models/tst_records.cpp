// Catalog records built from backend rows: defaults, lenient and strict
// fields, the derived stock values and the money text.

#include "json_rows.h"
#include "shared/models/field_reader.h"
#include "shared/models/folder.h"
#include "shared/models/item.h"
#include "shared/models/parse_error.h"
#include "shared/models/quantity_event.h"

#include <QtTest>

#include <limits>

namespace {

// Holds just the fields an item cannot do without; what is left out has to fall back to its
// default.
const QByteArray kMinimalItem = R"({"id":"i1","organization_id":"o1","name":"Bolt"})";

// A minimal valid item with `extra` fields merged in ("key": value pairs).
QVariantMap itemWith(const QByteArray& extra)
{
    QVariantMap row = jsonRow(kMinimalItem);
    // The braces are added here, so `extra` is written as bare pairs: "quantity": 5 becomes
    // {"quantity": 5}. Malformed text ends the whole run through qFatal in jsonRow().
    const QVariantMap more = jsonRow("{" + extra + "}");
    // insert() replaces an existing key, so `extra` can also override one of the minimal fields.
    for (auto it = more.begin(); it != more.end(); ++it)
        row.insert(it.key(), it.value());
    return row;
}

}  // namespace

// Rows go the way real ones do: JSON text through jsonRow() into a map, the map into a record's
// fromMap(), and then the accessors are compared. Rejected rows run through failingField(), which
// turns the thrown ParseError into the backend key it names. The tests share no state but the
// constant minimal item, so they can run alone or in any order.
class TestRecords : public QObject {
    Q_OBJECT

private slots:
    // The numbers all differ, so a getter reading the wrong key is noticed. The row also carries
    // created_at, which is not checked here but must not make the parsing fail.
    void itemFromFullRow()
    {
        const InventoryItem item = InventoryItem::fromMap(jsonRow(R"({
            "id": "5b7c", "organization_id": "org-1", "folder_id": "f-9", "parent_item_id": "p-2",
            "name": "Hex bolt M8", "description": "zinc", "sku": "HB-8", "tags": ["metal", "m8"],
            "price_cents": 1999, "cost_cents": 1250, "currency": "USD",
            "source_of_purchase": "Fastenal", "image_path": "org-1/items/5b7c.jpg",
            "quantity": 12, "min_quantity": 5, "deleted_at": "2024-05-01T10:00:00+00:00",
            "variation_count": 2, "created_at": "2024-01-01T00:00:00Z"})"));
        QCOMPARE(item.id(), "5b7c");
        QCOMPARE(item.organizationId(), "org-1");
        QCOMPARE(item.folderId(), "f-9");
        QCOMPARE(item.parentItemId(), "p-2");
        QCOMPARE(item.name(), "Hex bolt M8");
        QCOMPARE(item.description(), "zinc");
        QCOMPARE(item.sku(), "HB-8");
        QCOMPARE(item.tags(), QStringList({"metal", "m8"}));
        // The expected side is spelled as an optional because QCOMPARE wants the same type on both
        // sides.
        QCOMPARE(item.priceCents(), std::optional<qint64>(1999));
        QCOMPARE(item.costCents(), std::optional<qint64>(1250));
        QCOMPARE(item.sourceOfPurchase(), "Fastenal");
        QCOMPARE(item.imagePath(), "org-1/items/5b7c.jpg");
        QCOMPARE(item.quantity(), 12);
        QCOMPARE(item.minQuantity(), 5);
        QCOMPARE(item.deletedAt(), QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC));
        QCOMPARE(item.variationCount(), 2);
        // 12 is above the minimum of 5, so stock is not low; the two variations are what rules out
        // adjusting it.
        QVERIFY(!item.isLowStock());
        QVERIFY(!item.canAdjustStock());
        QCOMPARE(item.priceLabel(), "$19.99");
        QCOMPARE(item.costLabel(), "$12.50");
    }

    void itemDefaults()
    {
        const InventoryItem item = InventoryItem::fromMap(jsonRow(kMinimalItem));
        // Checks for null rather than empty, since an absent text has to stay distinct from one
        // stored as "".
        QVERIFY(item.folderId().isNull());
        QVERIFY(item.parentItemId().isNull());
        QVERIFY(item.description().isNull());
        QVERIFY(item.sku().isNull());
        QVERIFY(item.tags().isEmpty());
        QVERIFY(!item.priceCents());
        QVERIFY(!item.costCents());
        QCOMPARE(item.currency(), "USD");
        QCOMPARE(item.quantity(), 0);
        QCOMPARE(item.minQuantity(), 0);
        // An invalid date stands for an item that is not deleted.
        QVERIFY(!item.deletedAt().isValid());
        QCOMPARE(item.variationCount(), 0);
        QVERIFY(item.isLowStock());  // 0 <= 0
        QVERIFY(item.canAdjustStock());
        QCOMPARE(item.priceLabel(), "—");
        QCOMPARE(item.costLabel(), "—");
        // QML sees null rather than 0 for a missing price.
        QVERIFY(item.priceCentsValue().isNull());
        // isNull() is also true for an invalid QVariant, which QML would see as undefined. The
        // type check pins down a real null.
        QCOMPARE(item.priceCentsValue().typeId(), QMetaType::Nullptr);
    }

    // `field` is the name of the Qt property, such as deletedAt, not the backend key deleted_at
    // that itemRejects_data() uses.
    void itemOptionalFields_data()
    {
        QTest::addColumn<QVariantMap>("row");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("expected");
        // An explicit null counts as a missing value and gives the default.
        QTest::newRow("quantity null") << itemWith(R"("quantity": null)") << "quantity" << QVariant(0);
        // A whole number written with a decimal point is accepted, while 1.5 is refused in
        // itemRejects_data().
        QTest::newRow("quantity as 5.0") << itemWith(R"("quantity": 5.0)") << "quantity" << QVariant(5);
        QTest::newRow("negative quantity") << itemWith(R"("quantity": -3)") << "quantity" << QVariant(-3);
        QTest::newRow("currency null") << itemWith(R"("currency": null)") << "currency" << QVariant("USD");
        QTest::newRow("currency EUR") << itemWith(R"("currency": "EUR")") << "currency" << QVariant("EUR");
        // Tags are lenient: anything but a list gives no tags instead of an error.
        QTest::newRow("tags as text") << itemWith(R"("tags": "a,b")") << "tags" << QVariant(QStringList());
        QTest::newRow("tags as object") << itemWith(R"("tags": {"a": 1})") << "tags" << QVariant(QStringList());
        QTest::newRow("tags null") << itemWith(R"("tags": null)") << "tags" << QVariant(QStringList());
        // Each element is turned into text, so a null inside the list becomes the word "null" and
        // is not dropped.
        QTest::newRow("tags mixed list") << itemWith(R"("tags": ["a", 7, true, null, 2.5])") << "tags"
                                         << QVariant(QStringList{"a", "7", "true", "null", "2.5"});
        // Text that is no date leaves deletedAt invalid without an error. A value that is not text
        // at all is refused, as itemRejects_data() shows.
        QTest::newRow("deleted_at unparseable") << itemWith(R"("deleted_at": "not a date")") << "deletedAt"
                                                << QVariant(QDateTime());
        QTest::newRow("folder_id null") << itemWith(R"("folder_id": null)") << "folderId" << QVariant(QString());
        QTest::newRow("empty sku kept") << itemWith(R"("sku": "")") << "sku" << QVariant(QString(""));
        QTest::newRow("price zero") << itemWith(R"("price_cents": 0)") << "priceLabel" << QVariant("$0.00");
        // The label does not look at the currency: 1000 cents in EUR still read "$10.00".
        QTest::newRow("EUR still dollars") << itemWith(R"("currency": "EUR", "price_cents": 1000)")
                                           << "priceLabel" << QVariant("$10.00");
    }

    void itemOptionalFields()
    {
        QFETCH(QVariantMap, row);
        QFETCH(QString, field);
        QFETCH(QVariant, expected);
        const InventoryItem item = InventoryItem::fromMap(row);
        const QMetaObject& mo = InventoryItem::staticMetaObject;
        // Reads through the meta-object, the way QML does. A misspelled field gives index -1 and
        // so an invalid property, which the next check catches.
        const QMetaProperty prop = mo.property(mo.indexOfProperty(field.toLatin1()));
        QVERIFY(prop.isValid());
        const QVariant got = prop.readOnGadget(&item);
        // Qt treats a null and an empty QString as equal, so the comparison below would not notice
        // one replacing the other. Here folderId has to be null, but the empty sku must not be.
        if (expected.typeId() == QMetaType::QString)
            QCOMPARE(got.toString().isNull(), expected.toString().isNull());
        QCOMPARE(got, expected);
    }

    // The expected field is the backend key, as the ParseError names it.
    void itemRejects_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("field");
        QTest::newRow("name missing") << QByteArray(R"({"id":"i","organization_id":"o"})") << "name";
        QTest::newRow("name null") << QByteArray(R"({"id":"i","organization_id":"o","name":null})") << "name";
        QTest::newRow("name a number") << QByteArray(R"({"id":"i","organization_id":"o","name":42})") << "name";
        QTest::newRow("id missing") << QByteArray(R"({"organization_id":"o","name":"n"})") << "id";
        QTest::newRow("organization missing") << QByteArray(R"({"id":"i","name":"n"})") << "organization_id";
        // Numbers are not read out of text, even when the text would convert cleanly.
        QTest::newRow("quantity as text")
            << QByteArray(R"({"id":"i","organization_id":"o","name":"n","quantity":"5"})") << "quantity";
        QTest::newRow("quantity a fraction")
            << QByteArray(R"({"id":"i","organization_id":"o","name":"n","quantity":1.5})") << "quantity";
        // 4294967296 is 2^32, which cut down to 32 bits would become 0. The range therefore has to
        // be checked before the value is narrowed.
        QTest::newRow("quantity beyond int")
            << QByteArray(R"({"id":"i","organization_id":"o","name":"n","quantity":4294967296})") << "quantity";
        QTest::newRow("min_quantity boolean")
            << QByteArray(R"({"id":"i","organization_id":"o","name":"n","min_quantity":true})") << "min_quantity";
        QTest::newRow("price as text")
            << QByteArray(R"({"id":"i","organization_id":"o","name":"n","price_cents":"19.99"})") << "price_cents";
        // Amounts are whole cents; a fraction such as 19.99 is refused rather than rounded to 19
        // or 20.
        QTest::newRow("price in dollars")
            << QByteArray(R"({"id":"i","organization_id":"o","name":"n","price_cents":19.99})") << "price_cents";
        QTest::newRow("description a number")
            << QByteArray(R"({"id":"i","organization_id":"o","name":"n","description":5})") << "description";
        QTest::newRow("deleted_at a number")
            << QByteArray(R"({"id":"i","organization_id":"o","name":"n","deleted_at":5})") << "deleted_at";
    }

    void itemRejects()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, field);
        const QVariantMap row = jsonRow(json);
        // failingField() gives an empty text when nothing is thrown, so a row that parses after
        // all fails here. It also returns a different text if the error message does not mention
        // its own field.
        QCOMPARE(failingField([&] { InventoryItem::fromMap(row); }), field);
    }

    // Stock is low when the quantity is at or below the minimum, so 5 of 5 is low and 6 of 5 is
    // not. Adjusting depends on the variations alone: a single one switches it off, while a
    // negative quantity does not.
    void lowStockAndAdjust_data()
    {
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<bool>("low");
        QTest::addColumn<bool>("adjustable");
        QTest::newRow("1 of default 0") << QByteArray(R"("quantity": 1)") << false << true;
        QTest::newRow("0 of default 0") << QByteArray(R"("quantity": 0)") << true << true;
        QTest::newRow("below zero") << QByteArray(R"("quantity": -2)") << true << true;
        QTest::newRow("at threshold") << QByteArray(R"("quantity": 5, "min_quantity": 5)") << true << true;
        QTest::newRow("above threshold") << QByteArray(R"("quantity": 6, "min_quantity": 5)") << false << true;
        QTest::newRow("one variation") << QByteArray(R"("quantity": 6, "variation_count": 1)") << false << false;
    }

    void lowStockAndAdjust()
    {
        QFETCH(QByteArray, extra);
        QFETCH(bool, low);
        QFETCH(bool, adjustable);
        const InventoryItem item = InventoryItem::fromMap(itemWith(extra));
        QCOMPARE(item.isLowStock(), low);
        QCOMPARE(item.canAdjustStock(), adjustable);
    }

    void moneyText_data()
    {
        QTest::addColumn<QVariant>("cents");  // null for none
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << QVariant() << "—";
        QTest::newRow("zero") << QVariant(0) << "$0.00";
        QTest::newRow("five cents") << QVariant(5) << "$0.05";
        QTest::newRow("ten cents") << QVariant(10) << "$0.10";
        QTest::newRow("one dollar") << QVariant(100) << "$1.00";
        QTest::newRow("19.99") << QVariant(1999) << "$19.99";
        QTest::newRow("negative") << QVariant(-250) << "$-2.50";
        // The sign needs care below one dollar: -5 / 100 is 0 in whole numbers and loses the
        // minus, yet the text must be "$-0.05".
        QTest::newRow("negative cents") << QVariant(-5) << "$-0.05";
        QTest::newRow("no grouping") << QVariant(123456789) << "$1234567.89";
        // This is 2^53 + 1, which a double cannot hold. A detour through floating point would end
        // in .92 instead of .93.
        QTest::newRow("beyond double precision") << QVariant(qint64(9007199254740993)) << "$90071992547409.93";
        // The smallest qint64 has no positive counterpart, so simply negating it to format the
        // digits would overflow.
        QTest::newRow("most negative") << QVariant(std::numeric_limits<qint64>::min())
                                       << "$-92233720368547758.08";
    }

    void moneyText()
    {
        QFETCH(QVariant, cents);
        QFETCH(QString, text);
        const std::optional<qint64> value =
            cents.isValid() ? std::optional<qint64>(cents.toLongLong()) : std::nullopt;
        // The leading :: is needed because the test slot has the same name and hides the free
        // function inside the class.
        QCOMPARE(::moneyText(value), text);
    }

    // Covers a root folder with nulls and gaps, a child with its optional fields set, and two
    // refusals.
    void folder()
    {
        const InventoryFolder root = InventoryFolder::fromMap(
            jsonRow(R"({"id":"f1","organization_id":"o1","name":"Shelf A","parent_folder_id":null})"));
        QVERIFY(root.parentFolderId().isNull());
        // A missing sort order stays empty instead of becoming 0, which would be a real position;
        // for QML it is null.
        QVERIFY(!root.sortOrder());
        QVERIFY(root.sortOrderValue().isNull());
        QVERIFY(root.imagePath().isNull());

        const InventoryFolder child = InventoryFolder::fromMap(jsonRow(
            R"({"id":"f2","organization_id":"o1","name":"Bin 3","parent_folder_id":"f1","sort_order":3,"image_path":"o1/f2.jpg"})"));
        QCOMPARE(child.parentFolderId(), "f1");
        QCOMPARE(child.sortOrder(), std::optional<int>(3));
        QCOMPARE(child.imagePath(), "o1/f2.jpg");

        const QVariantMap noName = jsonRow(R"({"id":"f3","organization_id":"o1"})");
        QCOMPARE(failingField([&] { InventoryFolder::fromMap(noName); }), "name");
        const QVariantMap textOrder = jsonRow(R"({"id":"f3","organization_id":"o1","name":"x","sort_order":"1"})");
        // The sort order may be missing, but when present it has to be a number.
        QCOMPARE(failingField([&] { InventoryFolder::fromMap(textOrder); }), "sort_order");
    }

    // A removal of three: 10 before, 7 after, delta -3. Events accept a null organization_id,
    // whereas an item without one is refused.
    void quantityEvent()
    {
        const QuantityEvent e = QuantityEvent::fromMap(jsonRow(R"({
            "id": "e1", "organization_id": null, "item_id": "i1", "user_id": "u1", "delta": -3,
            "quantity_before": 10, "quantity_after": 7, "note": "correction",
            "client_request_id": "9f1d", "created_at": "2024-03-01T09:30:00.123456+00:00",
            "item_name": "Bolt", "item_sku": null, "user_display_name": "Ann"})"));
        QCOMPARE(e.id(), "e1");
        QVERIFY(e.organizationId().isNull());
        QCOMPARE(e.delta(), -3);
        QCOMPARE(e.quantityBefore(), 10);
        QCOMPARE(e.quantityAfter(), 7);
        QCOMPARE(e.note(), "correction");
        QCOMPARE(e.clientRequestId(), "9f1d");
        // The backend sends microseconds and QDateTime keeps milliseconds, so .123456 becomes 123
        // ms.
        QCOMPARE(e.createdAt(), QDateTime(QDate(2024, 3, 1), QTime(9, 30, 0, 123), Qt::UTC));
        QCOMPARE(e.itemName(), "Bolt");
        QVERIFY(e.itemSku().isNull());
        QCOMPARE(e.userDisplayName(), "Ann");
    }

    void quantityEventRejects_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("field");
        // Has neither braces nor created_at, so that each row can add its own version of the date.
        // Rows that drop or change another field write out the full text instead.
        const QByteArray base = R"("id":"e","item_id":"i","user_id":"u","delta":1,"quantity_before":0,"quantity_after":1)";
        // Stricter than an item's deleted_at: an event must have a time, so unreadable text is an
        // error here and not an empty date.
        QTest::newRow("created_at not a date") << "{" + base + R"(,"created_at":"yesterday"})" << "created_at";
        QTest::newRow("created_at missing") << "{" + base + "}" << "created_at";
        QTest::newRow("created_at null") << "{" + base + R"(,"created_at":null})" << "created_at";
        QTest::newRow("delta missing")
            << QByteArray(R"({"id":"e","item_id":"i","user_id":"u","quantity_before":0,"quantity_after":1,"created_at":"2024-01-01T00:00:00Z"})")
            << "delta";
        QTest::newRow("user_id missing")
            << QByteArray(R"({"id":"e","item_id":"i","delta":1,"quantity_before":0,"quantity_after":1,"created_at":"2024-01-01T00:00:00Z"})")
            << "user_id";
        QTest::newRow("quantity_after as text") << "{" + QByteArray(R"("id":"e","item_id":"i","user_id":"u","delta":1,"quantity_before":0,"quantity_after":"1","created_at":"2024-01-01T00:00:00Z")") + "}"
                                                << "quantity_after";
    }

    void quantityEventRejects()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, field);
        const QVariantMap row = jsonRow(json);
        QCOMPARE(failingField([&] { QuantityEvent::fromMap(row); }), field);
    }

    // The forms the backend and hand-written data use; wrong ones give no date.
    void isoDateTimes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");
        const QDate d(2024, 3, 1);
        QTest::newRow("Z") << "2024-03-01T09:30:00Z" << QDateTime(d, QTime(9, 30), Qt::UTC);
        QTest::newRow("offset") << "2024-03-01T09:30:00+00:00" << QDateTime(d, QTime(9, 30), Qt::UTC);
        QTest::newRow("micros") << "2024-03-01T09:30:00.123456+00:00" << QDateTime(d, QTime(9, 30, 0, 123), Qt::UTC);
        // 999.6 ms round up to 1000, which has to carry over into the next second.
        QTest::newRow("micros round up") << "2024-03-01T09:30:00.9996Z" << QDateTime(d, QTime(9, 30, 1), Qt::UTC);
        QTest::newRow("positive offset") << "2024-03-01T09:30:00+02:00" << QDateTime(d, QTime(7, 30), Qt::UTC);
        // The offset is subtracted to reach UTC, so 09:30 at -05 is 14:30. A space may stand in
        // for the T, and the offset may leave out its minutes.
        QTest::newRow("short offset, space") << "2024-03-01 09:30:00-05" << QDateTime(d, QTime(14, 30), Qt::UTC);
        // 23:30 at -01:00 is 00:30 UTC, so the date has to move on as well.
        QTest::newRow("across midnight") << "2024-03-01T23:30:00-01:00" << QDateTime(QDate(2024, 3, 2), QTime(0, 30), Qt::UTC);
        // Without a zone the time is taken as local and stays marked that way; it is not converted
        // to UTC.
        QTest::newRow("no offset is local") << "2024-03-01T09:30:00" << QDateTime(d, QTime(9, 30), Qt::LocalTime);
        QTest::newRow("date only") << "2024-03-01" << QDateTime(d, QTime(0, 0), Qt::LocalTime);
        QTest::newRow("compact") << "20240301T093000Z" << QDateTime(d, QTime(9, 30), Qt::UTC);
        QTest::newRow("compact date only") << "20240301" << QDateTime(d, QTime(0, 0), Qt::LocalTime);
        // The digits are a decimal fraction, so 25 means 0.25 s or 250 ms, not 25 ms.
        QTest::newRow("comma fraction, space before Z") << "2024-03-01T09:30:00,25 Z" << QDateTime(d, QTime(9, 30, 0, 250), Qt::UTC);
        QTest::newRow("signed six-digit year") << "+002024-03-01T09:30Z" << QDateTime(d, QTime(9, 30), Qt::UTC);
        // 09:30 less five and a half hours gives 04:00 UTC.
        QTest::newRow("offset without colon") << "2024-03-01T09:30:00+0530" << QDateTime(d, QTime(4, 0), Qt::UTC);
        QTest::newRow("words") << "yesterday" << QDateTime();
        QTest::newRow("empty") << "" << QDateTime();
        // Values out of range are refused, not rolled over into January of the next year.
        QTest::newRow("month 13") << "2024-13-01T00:00:00Z" << QDateTime();
        QTest::newRow("hour 25") << "2024-03-01T25:00:00Z" << QDateTime();
        // The whole text has to match; a valid beginning is not enough.
        QTest::newRow("trailing text") << "2024-03-01T09:30:00Z junk" << QDateTime();
        QTest::newRow("zone without a time") << "2024-03-01Z" << QDateTime();
        QTest::newRow("fraction without digits") << "2024-03-01T09:30:00.Z" << QDateTime();
        QTest::newRow("offset hour 24") << "2024-03-01T09:30:00+24:00" << QDateTime();
        QTest::newRow("one-digit minute") << "2024-03-01T09:3" << QDateTime();
    }

    void isoDateTimes()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const QDateTime got = parseIsoDateTime(text);
        // Validity comes first, because for the refused forms there is nothing more to compare.
        QCOMPARE(got.isValid(), expected.isValid());
        if (expected.isValid()) {
            QCOMPARE(got, expected);
            // QDateTime compares points in time, so on a machine set to UTC a local 09:30 equals a
            // UTC 09:30. The time spec is checked on its own to tell them apart, and it also
            // requires forms with an offset to come back as plain UTC.
            QCOMPARE(got.timeSpec(), expected.timeSpec());
        }
    }
};

// Nothing here draws, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
