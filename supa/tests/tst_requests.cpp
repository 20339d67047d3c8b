// Request shapes: what each builder call puts on the wire, checked with the
// recording transport (no server needed).

#include "supa/supa.h"
#include "test_util.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace supa;
using testutil::await;
using testutil::awaitError;

using BuildFn = std::function<QueryBuilder(Client &)>;
// Qt Test keeps table cells by meta type, so this registration lets builder_data() put a callable
// into a column and builder() fetch it again.
Q_DECLARE_METATYPE(BuildFn)

namespace {

// Joins the items in request order, so comparing the text also checks the order of parameters.
// Nothing is encoded again: a value holding "&" looks like two parameters here, which is fine for
// comparing but not for parsing back.
QString queryText(const Request &r)
{
    QStringList parts;
    for (const auto &[k, v] : r.queryItems())
        parts << k + QLatin1Char('=') + v;
    return parts.join(QLatin1Char('&'));
}

// A body that does not parse becomes JSON null, so a comparison with an expected object fails with
// a readable message instead of reading an empty optional.
QJsonValue bodyJson(const Request &r)
{
    return supa::parseJson(r.body).value_or(QJsonValue());
}

} // namespace

// The tests share one pattern: queue an answer on the recorder if the default one will not do, run
// the call to its end with await or awaitError, then inspect the last recorded request. Queueing
// has to come before the call that consumes the answer.
class RequestsTest : public QObject
{
    Q_OBJECT

    std::shared_ptr<RecordingTransport> rec;
    // Replaced together with the recorder in init(), so what the recorder holds comes from this
    // client.
    std::unique_ptr<Client> client;

private Q_SLOTS:
    // Qt Test runs this before each test function and again before each data row, so no queued
    // answer or recorded request carries over. The check for exactly one request in builder()
    // depends on that.
    void init()
    {
        rec = std::make_shared<RecordingTransport>();
        ClientOptions o;
        o.transport = rec;
        o.persistSession = false;
        // The base URL ends in a slash while the expected paths start with a single one, so
        // joining must not double it. Nobody signs in here, so the key is expected both as apikey
        // and as bearer token.
        client = std::make_unique<Client>(QUrl(QStringLiteral("http://backend.test:54321/")), QStringLiteral("anon.key.jwt"), o);
    }

    // Reserved characters, an empty value or a leading space bring on the double quotes; a space
    // between words does not. Within the quotes, a quote or backslash gets a backslash in front.
    void quoting_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain") << "Bolt" << "Bolt";
        QTest::newRow("inner space") << "Bolt M4" << "Bolt M4";
        QTest::newRow("comma") << "a,b" << "\"a,b\"";
        QTest::newRow("dot") << "v1.2" << "\"v1.2\"";
        QTest::newRow("parentheses") << "(new)" << "\"(new)\"";
        // Without the C++ escapes, the 8 characters say "hi" become 12: two backslashes before the
        // inner quotes and one quote at either end.
        QTest::newRow("quote") << "say \"hi\"" << "\"say \\\"hi\\\"\"";
        QTest::newRow("backslash") << "C:\\tmp" << "\"C:\\\\tmp\"";
        // An empty value becomes two quote characters, so it still shows as a value in a list.
        QTest::newRow("empty") << "" << "\"\"";
        QTest::newRow("leading space") << " x" << "\" x\"";
        QTest::newRow("colon") << "a:b" << "\"a:b\"";
    }
    void quoting()
    {
        QFETCH(QString, value);
        QFETCH(QString, quoted);
        QCOMPARE(Filter::quote(value), quoted);
    }

    // The LIKE wildcards and the escape character itself each get a backslash, so typed text
    // matches literally: 50%_off becomes 50\%\_off.
    void likeEscaping_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("plain") << "bolt" << "bolt";
        QTest::newRow("percent and underscore") << "50%_off" << "50\\%\\_off";
        QTest::newRow("backslash") << "W\\F" << "W\\\\F";
    }
    // For W\F the one backslash becomes two in escapeLike() and four in the quoted filter. That
    // second comparison uses fixed text, so another row containing a backslash would need its own
    // expected filter.
    void likeEscaping()
    {
        QFETCH(QString, text);
        QFETCH(QString, escaped);
        QCOMPARE(Filter::escapeLike(text), escaped);
        // Escaped and then quoted, a backslash goes out doubled twice.
        if (text.contains(QLatin1Char('\\')))
            QCOMPARE(Filter::ilike("name", Filter::escapeLike(text)), QStringLiteral("name.ilike.\"W\\\\\\\\F\""));
    }

    // The data function runs before init() has made the client for a row, so rows store a lambda
    // that takes the client later instead of a finished builder. The query column holds decoded
    // text as queryText() prints it, and an empty prefer cell means no such header is expected.
    void builder_data()
    {
        QTest::addColumn<BuildFn>("build");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("prefer");
        QTest::addColumn<QByteArray>("accept");
        QTest::addColumn<QByteArray>("body");

        // Blanks and line breaks around names, commas and parentheses go, so callers may lay out
        // long column lists over several lines.
        QTest::newRow("select embed, whitespace dropped")
            << BuildFn([](Client &c) { return c.from("items").select("id, name,\n organizations ( name )"); })
            << QByteArray("GET") << "/rest/v1/items" << "select=id,name,organizations(name)" << QByteArray() << QByteArray("application/json") << QByteArray();
        // Inside double quotes a space is part of the column name and must stay; the one after the
        // comma is dropped.
        QTest::newRow("select keeps spaces inside quotes")
            << BuildFn([](Client &c) { return c.from("t").select("\"my col\", b"); })
            << QByteArray("GET") << "/rest/v1/t" << "select=\"my col\",b" << QByteArray() << QByteArray("application/json") << QByteArray();
        // Filters appear in call order after the select. The null tests use "is" instead of "eq",
        // and the negated one gets "not." in front of its operator.
        QTest::newRow("eq neq is-null not-is-null")
            << BuildFn([](Client &c) { return c.from("items").select("id").eq("organization_id", "o-1").neq("status", "closed").isNull("deleted_at").notNull("folder_id"); })
            << QByteArray("GET") << "/rest/v1/items"
            << "select=id&organization_id=eq.o-1&status=neq.closed&deleted_at=is.null&folder_id=not.is.null"
            << QByteArray() << QByteArray("application/json") << QByteArray();
        // The expected text is the decoded value. On the wire these characters must be
        // percent-encoded, or "&" would end the parameter and "#" the whole query; the raw check
        // at the end of builder() covers that side.
        QTest::newRow("eq value with + & = % # kept literally")
            << BuildFn([](Client &c) { return c.from("items").select("id").eq("name", "a+b & c=d 100% #1"); })
            << QByteArray("GET") << "/rest/v1/items" << "select=id&name=eq.a+b & c=d 100% #1" << QByteArray() << QByteArray("application/json") << QByteArray();
        // A bool goes out as a word and an empty QVariant as null. With no select() call, no
        // select parameter is sent.
        QTest::newRow("eq bool and null")
            << BuildFn([](Client &c) { return c.from("t").eq("flag", true).is("x", QVariant()); })
            << QByteArray("GET") << "/rest/v1/t" << "flag=eq.true&x=is.null" << QByteArray() << QByteArray("application/json") << QByteArray();
        // Elements are quoted one by one: A1 stays bare, while B,2 needs quotes or it would read
        // as two elements.
        QTest::newRow("in with user text")
            << BuildFn([](Client &c) { return c.from("items").in("sku", QStringList{"A1", "B,2", "v1.0", "say \"hi\"", "back\\slash", "(x)"}); })
            << QByteArray("GET") << "/rest/v1/items"
            << "sku=in.(A1,\"B,2\",\"v1.0\",\"say \\\"hi\\\"\",\"back\\\\slash\",\"(x)\")"
            << QByteArray() << QByteArray("application/json") << QByteArray();
        // An empty list must still send its filter. Dropping it would turn "none of them" into a
        // request for all rows.
        QTest::newRow("in empty list")
            << BuildFn([](Client &c) { return c.from("items").in("id", QStringList{}); })
            << QByteArray("GET") << "/rest/v1/items" << "id=in.()" << QByteArray() << QByteArray("application/json") << QByteArray();
        QTest::newRow("or of ilike on search text")
            << BuildFn([](Client &c) {
                   // The search term mixes a comma, parentheses, quotes and a percent sign, so it
                   // would break the or-list if it went in bare.
                   const QString term = QStringLiteral("50% off, (new) \"x\"");
                   // The asterisks are joined on before quoting, so they end up inside the quotes
                   // with the term and belong to the pattern.
                   return c.from("items").or_({Filter::ilike("name", "*" + term + "*"), Filter::ilike("sku", "*" + term + "*")});
               })
            << QByteArray("GET") << "/rest/v1/items"
            << "or=(name.ilike.\"*50% off, (new) \\\"x\\\"*\",sku.ilike.\"*50% off, (new) \\\"x\\\"*\")"
            << QByteArray() << QByteArray("application/json") << QByteArray();
        // Within a group the column, operator and value are joined by dots instead of "=". That is
        // why the value a.b has to be quoted, and why the negation sits between column and
        // operator.
        QTest::newRow("or with is-null and nested and")
            << BuildFn([](Client &c) { return c.from("items").or_({Filter::isNull("folder_id"), Filter::and_({Filter::gt("qty", 1), Filter::not_(Filter::eq("sku", "a.b"))})}); })
            << QByteArray("GET") << "/rest/v1/items" << "or=(folder_id.is.null,and(qty.gt.1,sku.not.eq.\"a.b\"))"
            << QByteArray() << QByteArray("application/json") << QByteArray();
        // Repeated order calls for the table itself merge into one comma list, in priority order.
        // A fourth argument moves the sort to a parameter of its own, prefixed with the embedded
        // table's name.
        QTest::newRow("order desc nulls last, then asc; embedded order")
            << BuildFn([](Client &c) {
                   return c.from("jobs").order("updated_at", Order::Descending, Nulls::Last).order("name").order("name", Order::Ascending, Nulls::First, "lines");
               })
            << QByteArray("GET") << "/rest/v1/jobs" << "order=updated_at.desc.nullslast,name.asc&lines.order=name.asc.nullsfirst"
            << QByteArray() << QByteArray("application/json") << QByteArray();
        // Both ends are included: 50 to 99 gives offset 50 and limit 99 - 50 + 1 = 50.
        QTest::newRow("range")
            << BuildFn([](Client &c) { return c.from("items").select("*").range(50, 99); })
            << QByteArray("GET") << "/rest/v1/items" << "select=*&offset=50&limit=50" << QByteArray() << QByteArray("application/json") << QByteArray();
        QTest::newRow("limit")
            << BuildFn([](Client &c) { return c.from("items").limit(2000); })
            << QByteArray("GET") << "/rest/v1/items" << "limit=2000" << QByteArray() << QByteArray("application/json") << QByteArray();
        // Asking for a single row leaves the query alone and changes the Accept header, which
        // tells PostgREST to answer with a bare object instead of an array.
        QTest::newRow("single")
            << BuildFn([](Client &c) { return c.from("items").select("*").eq("id", "i1").single(); })
            << QByteArray("GET") << "/rest/v1/items" << "select=*&id=eq.i1" << QByteArray() << QByteArray("application/vnd.pgrst.object+json") << QByteArray();
        // Calling select() after a write switches Prefer from minimal to representation, and
        // without arguments it asks for all columns.
        QTest::newRow("insert select back single")
            << BuildFn([](Client &c) { return c.from("folders").insert(QJsonObject{{"name", "A"}, {"organization_id", "o"}}).select().single(); })
            << QByteArray("POST") << "/rest/v1/folders" << "select=*" << QByteArray("return=representation")
            << QByteArray("application/vnd.pgrst.object+json") << QByteArray("{\"name\":\"A\",\"organization_id\":\"o\"}");
        QTest::newRow("insert minimal")
            << BuildFn([](Client &c) { return c.from("folders").insert(QJsonArray{QJsonObject{{"name", "A"}}}); })
            << QByteArray("POST") << "/rest/v1/folders" << "" << QByteArray("return=minimal") << QByteArray("application/json") << QByteArray("[{\"name\":\"A\"}]");
        // An explicit null must stay in the body, since leaving the key out would leave the column
        // unchanged.
        QTest::newRow("update by id")
            << BuildFn([](Client &c) { return c.from("items").update(QJsonObject{{"folder_id", QJsonValue::Null}}).eq("id", "i1").select("id,folder_id"); })
            << QByteArray("PATCH") << "/rest/v1/items" << "id=eq.i1&select=id,folder_id" << QByteArray("return=representation")
            << QByteArray("application/json") << QByteArray("{\"folder_id\":null}");
        // An upsert is a POST like an insert; the conflict columns in the query and the
        // merge-duplicates preference are what set it apart.
        QTest::newRow("upsert on conflict")
            << BuildFn([](Client &c) { return c.from("notification_preferences").upsert(QJsonObject{{"user_id", "u"}}, "user_id,organization_id").select(); })
            << QByteArray("POST") << "/rest/v1/notification_preferences" << "on_conflict=user_id,organization_id&select=*"
            << QByteArray("return=representation,resolution=merge-duplicates") << QByteArray("application/json") << QByteArray("{\"user_id\":\"u\"}");
        QTest::newRow("delete")
            << BuildFn([](Client &c) { return c.from("transfer_cart_lines").remove().eq("id", "l1"); })
            << QByteArray("DELETE") << "/rest/v1/transfer_cart_lines" << "id=eq.l1" << QByteArray("return=minimal") << QByteArray("application/json") << QByteArray();
        // QJsonObject keeps its keys sorted, so p_delta comes out before p_item_id although it was
        // given second. The call carries no Prefer header.
        QTest::newRow("rpc with args")
            << BuildFn([](Client &c) { return c.rpc("adjust_item_quantity", QJsonObject{{"p_item_id", "i1"}, {"p_delta", -3}}); })
            << QByteArray("POST") << "/rest/v1/rpc/adjust_item_quantity" << "" << QByteArray() << QByteArray("application/json")
            << QByteArray("{\"p_delta\":-3,\"p_item_id\":\"i1\"}");
        // Without arguments the body is an empty object, not an empty string, so it is still valid
        // for the JSON content type.
        QTest::newRow("rpc without args sends {}")
            << BuildFn([](Client &c) { return c.rpc("list_things"); })
            << QByteArray("POST") << "/rest/v1/rpc/list_things" << "" << QByteArray() << QByteArray("application/json") << QByteArray("{}");
    }
    void builder()
    {
        QFETCH(BuildFn, build);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QString, query);
        QFETCH(QByteArray, prefer);
        QFETCH(QByteArray, accept);
        QFETCH(QByteArray, body);

        await(build(*client).execute());
        // Exactly one request also proves that the builder sends nothing extra on the side.
        QCOMPARE(rec->requests().size(), 1);
        const Request &r = rec->last();
        QCOMPARE(r.method, method);
        QCOMPARE(r.path(), path);
        QCOMPARE(queryText(r), query);
        QCOMPARE(r.header("Prefer"), prefer);
        QCOMPARE(r.header("Accept"), accept);
        QCOMPARE(r.body, body);
        QCOMPARE(r.header("apikey"), QByteArray("anon.key.jwt"));
        QCOMPARE(r.header("Authorization"), QByteArray("Bearer anon.key.jwt"));
        // The header goes with the method, not with the body: the delete row has an empty body and
        // still expects it.
        QCOMPARE(r.header("Content-Type"), method == "GET" ? QByteArray() : QByteArray("application/json"));
        // Nothing a user typed may reach the wire unencoded.
        const QByteArray raw = r.url.query(QUrl::FullyEncoded).toLatin1();
        // A bare "+" may be read as a space and "#" starts the fragment. "&" and "%" cannot be
        // listed, because a correct query uses them as separator and escape sign.
        for (const char c : {' ', '"', '\\', '+', '#'})
            QVERIFY2(!raw.contains(c), raw.constData());
    }

    // No row gives null, one row comes back unwrapped from its array, and two rows are an error.
    // The expected cell of the failing row is not looked at.
    void maybeSingle_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QJsonValue>("expected");
        QTest::addColumn<bool>("fails");
        QTest::newRow("none") << QByteArray("[]") << QJsonValue(QJsonValue::Null) << false;
        QTest::newRow("one") << QByteArray("[{\"id\":1}]") << QJsonValue(QJsonObject{{"id", 1}}) << false;
        QTest::newRow("two") << QByteArray("[{\"id\":1},{\"id\":2}]") << QJsonValue() << true;
    }
    void maybeSingle()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QJsonValue, expected);
        QFETCH(bool, fails);
        rec->enqueue(200, answer);
        auto q = client->from("items").select("*").eq("id", "x").maybeSingle();
        if (fails) {
            // The queued answer has status 200, so the code, the 406 and the row count in the
            // details are made by the client, not taken from the answer.
            const auto e = awaitError<BackendError>(q.execute());
            QCOMPARE(e.code(), QStringLiteral("PGRST116"));
            QCOMPARE(e.status(), 406);
            QVERIFY(e.details().contains("2 rows"));
        } else {
            QCOMPARE(await(q.execute()), expected);
        }
        // maybe-single asks for an array and decides itself
        QCOMPARE(rec->last().header("Accept"), QByteArray("application/json"));
    }

    // Procedures may answer with a bare scalar, so values outside an object or array must parse
    // too. An empty 204 and a literal null both become JSON null.
    void rpcResults_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QJsonValue>("expected");
        QTest::newRow("void 204") << 204 << QByteArray() << QJsonValue(QJsonValue::Null);
        QTest::newRow("scalar number") << 200 << QByteArray("42") << QJsonValue(42);
        QTest::newRow("scalar text") << 200 << QByteArray("\"3f2c\"") << QJsonValue("3f2c");
        QTest::newRow("json object") << 200 << QByteArray("{\"ok\":true}") << QJsonValue(QJsonObject{{"ok", true}});
        QTest::newRow("null") << 200 << QByteArray("null") << QJsonValue(QJsonValue::Null);
    }
    void rpcResults()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QJsonValue, expected);
        rec->enqueue(status, answer);
        QCOMPARE(await(client->rpc("f", QJsonObject{{"p_x", 1}}).execute()), expected);
    }

    // Large answers parse on a pool thread; every size must come back the same, and bad
    // JSON must fail the same way.
    void answersOfAnySize_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QJsonValue>("expected");
        QJsonArray many;
        for (int i = 0; i < 6000; ++i)
            many.append(QJsonObject{{"id", i}, {"name", QStringLiteral("Item %1 with a longer name").arg(i)}, {"sku", QJsonValue::Null}});
        const QByteArray manyText = QJsonDocument(many).toJson(QJsonDocument::Compact);
        // A four-digit entry takes about 61 bytes, so 6000 make roughly 360 KB against the 262144
        // required. If the entries shrink, this stops the data function instead of letting the
        // large rows quietly become small ones.
        QVERIFY(manyText.size() > 256 * 1024);
        QTest::newRow("small list") << QByteArray("[{\"id\":1}]") << QJsonValue(QJsonArray{QJsonObject{{"id", 1}}});
        QTest::newRow("object after white space") << QByteArray(" \n{\"ok\":true}\n") << QJsonValue(QJsonObject{{"ok", true}});
        QTest::newRow("large list") << manyText << QJsonValue(many);
        // Parsing never yields Undefined, so it serves as the mark for rows that must fail.
        QTest::newRow("small garbage") << QByteArray("[1] x") << QJsonValue(QJsonValue::Undefined);
        // Wrapping the text in brackets to admit scalars would make this a valid array of two
        // arrays; it has to be refused all the same.
        QTest::newRow("two values") << QByteArray("[1],[2]") << QJsonValue(QJsonValue::Undefined);
        // Cutting three bytes leaves the text ending in "nul", so the fault shows only at the very
        // end of a long parse.
        QTest::newRow("large list cut short") << manyText.left(manyText.size() - 3) << QJsonValue(QJsonValue::Undefined);
    }
    void answersOfAnySize()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QJsonValue, expected);
        rec->enqueue(200, answer);
        auto q = client->from("items").select("*");
        // Small and large bad answers must give the same message, so a caller cannot tell where
        // the parsing took place.
        if (expected.isUndefined())
            QCOMPARE(awaitError<BackendError>(q.execute()).message(), QStringLiteral("Invalid JSON in response"));
        else
            QCOMPARE(await(q.execute()), expected);
    }

    void countFromContentRange()
    {
        // Status 206 counts as success. The total is the number after the slash: one row is
        // returned, but 57 match.
        rec->enqueue(206, "[{\"id\":1}]", {{"Content-Range", "0-0/57"}});
        const QueryResult r = await(client->from("items").select("id").limit(1).count().executeWithCount());
        QCOMPARE(r.count, std::optional<qint64>(57));
        QCOMPARE(rec->last().header("Prefer"), QByteArray("count=exact"));
    }

    void storageShapes()
    {
        // The key in the answer includes the bucket, while the path of the result is checked
        // without it.
        rec->enqueue(200, R"({"Id":"abc","Key":"item-images/org 1/items/x.jpg"})");
        // The three file options turn into the content type, a max-age in seconds and the upsert
        // header. In the literal, "j" ends the hex escape; a letter from a to f there would be
        // taken into it.
        const UploadResult up = await(client->storage().from("item-images").upload(
            "org 1/items/x.jpg", QByteArray("\xff\xd8jpeg"), FileOptions{"image/jpeg", "3600", true}));
        QCOMPARE(up.fullPath, QStringLiteral("item-images/org 1/items/x.jpg"));
        QCOMPARE(up.path, QStringLiteral("org 1/items/x.jpg"));
        // A copy, not a reference, so the same variable can take the later requests of this test.
        Request r = rec->last();
        QCOMPARE(r.method, QByteArray("POST"));
        // The space is encoded, but the slashes stay as they separate folders in the object path.
        QCOMPARE(r.url.path(QUrl::FullyEncoded), QStringLiteral("/storage/v1/object/item-images/org%201/items/x.jpg"));
        QCOMPARE(r.header("Content-Type"), QByteArray("image/jpeg"));
        QCOMPARE(r.header("Cache-Control"), QByteArray("max-age=3600"));
        QCOMPARE(r.header("x-upsert"), QByteArray("true"));
        QCOMPARE(r.body, QByteArray("\xff\xd8jpeg"));

        rec->enqueue(200, R"([{"name":"o/a.jpg"}])");
        // Two paths are asked for and one is reported back; the shorter list is a normal result,
        // not an error.
        const QJsonArray removed = await(client->storage().from("item-images").remove({"o/a.jpg", "o/b.jpg"}));
        QCOMPARE(removed.size(), 1);
        r = rec->last();
        QCOMPARE(r.method, QByteArray("DELETE"));
        QCOMPARE(r.path(), QStringLiteral("/storage/v1/object/item-images"));
        QCOMPARE(bodyJson(r), QJsonValue(QJsonObject{{"prefixes", QJsonArray{"o/a.jpg", "o/b.jpg"}}}));

        // The signed address arrives relative to the storage root. The client has to put the
        // server and /storage/v1 in front and leave the token as it is.
        rec->enqueue(200, R"({"signedURL":"/object/sign/item-images/o/a.jpg?token=ey.J.x"})");
        const QString url = await(client->storage().from("item-images").createSignedUrl("o/a.jpg", 3600));
        QCOMPARE(url, QStringLiteral("http://backend.test:54321/storage/v1/object/sign/item-images/o/a.jpg?token=ey.J.x"));
        r = rec->last();
        QCOMPARE(r.path(), QStringLiteral("/storage/v1/object/sign/item-images/o/a.jpg"));
        QCOMPARE(bodyJson(r), QJsonValue(QJsonObject{{"expiresIn", 3600}}));
    }

    void functionsKeepKeyOrderAndReportFailures()
    {
        // A QJsonObject would sort these keys to email, org_name, role, token. The ordered helper
        // keeps them as written, and invoke() must send its bytes unchanged.
        const QByteArray body = orderedJsonObject({{"email", "a@b.c"}, {"token", "t"}, {"role", "staff"}, {"org_name", "Inventory"}});
        QCOMPARE(body, QByteArray(R"({"email":"a@b.c","token":"t","role":"staff","org_name":"Inventory"})"));
        rec->enqueue(200, R"({"ok":true})", {{"Content-Type", "application/json"}});
        const FunctionResponse ok = await(client->functions().invoke("send-invite", body));
        QCOMPARE(ok.status, 200);
        QCOMPARE(ok.data(), QJsonValue(QJsonObject{{"ok", true}}));
        QCOMPARE(rec->last().path(), QStringLiteral("/functions/v1/send-invite"));
        QCOMPARE(rec->last().method, QByteArray("POST"));
        QCOMPARE(rec->last().body, body);
        QCOMPARE(rec->last().header("Authorization"), QByteArray("Bearer anon.key.jwt"));

        // The answer is filled in field by field so that it carries a reason phrase, which the
        // error must pass on along with status and body.
        Response bad;
        bad.status = 503;
        bad.reasonPhrase = "Service Unavailable";
        bad.body = R"({"error":"email_not_configured"})";
        rec->enqueue(bad);
        auto e = awaitError<FunctionsHttpError>(client->functions().invoke("send-invite", QJsonObject{{"x", 1}}));
        QCOMPARE(e.status(), 503);
        QCOMPARE(e.reasonPhrase(), QByteArray("Service Unavailable"));
        QCOMPARE(e.body().toObject().value("error").toString(), QStringLiteral("email_not_configured"));

        // A failure body that is not JSON is handed over as a JSON string instead of being lost or
        // raising a parse error.
        rec->enqueue(500, "boom");
        e = awaitError<FunctionsHttpError>(client->functions().invoke("send-alert", QJsonObject{}));
        QCOMPARE(e.body(), QJsonValue("boom"));

        // Here no HTTP answer exists at all, so the error is of another type and has the
        // transport's own text in its message.
        rec->enqueueNetworkError("Host not found");
        const auto ne = awaitError<NetworkError>(client->functions().invoke("send-alert", QJsonObject{}));
        QVERIFY(ne.toString().toLower().contains("network"));
        QVERIFY(ne.message().contains("Host not found"));
    }
};

// Supplies a main() with a QCoreApplication, enough for an event loop without a display. The moc
// file is included below because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(RequestsTest)
#include "tst_requests.moc"
