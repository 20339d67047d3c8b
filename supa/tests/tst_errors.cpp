// Error answers of every service shape become typed errors whose text forms keep
// the codes and messages screens match on.

#include "supa/supa.h"
#include "test_util.h"

#include <QtTest>

using namespace supa;
using testutil::awaitError;

// Feeds canned answers through the library and checks the typed error that comes out. The backend,
// auth and storage tests are table-driven: Qt Test runs them once per row of the function with the
// same name plus _data. Each run builds its own Client on a RecordingTransport, so no server is
// needed. An answer must be queued before the call that is to receive it. Two small tests build
// error objects directly, without a client.
class ErrorsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Rows for backend(). Values must be streamed in the order and types of the columns. Qt Test
    // turns a bare literal into a QString, which is why the bodies are wrapped in QByteArray. A
    // JSON null in details or hint is expected back as an empty string.
    void backend_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("details");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QStringList>("textContains");

        QTest::newRow("missing function")
            << 404
            << QByteArray(R"({"code":"PGRST202","message":"Could not find the function public.f(p_a) in the schema cache","details":"Searched for the function public.f with parameter p_a","hint":null})")
            << "Could not find the function public.f(p_a) in the schema cache" << "PGRST202"
            << "Searched for the function public.f with parameter p_a" << ""
            << QStringList{"PGRST202", "Could not find the function"};
        QTest::newRow("missing table (old)")
            << 404 << QByteArray("{\"code\":\"42P01\",\"message\":\"relation \\\"public.itemz\\\" does not exist\",\"details\":null,\"hint\":null}")
            << "relation \"public.itemz\" does not exist" << "42P01" << "" << "" << QStringList{"42P01", "itemz"};
        QTest::newRow("missing table (new)")
            << 404 << QByteArray(R"({"code":"PGRST205","message":"Could not find the table 'public.itemz' in the schema cache","details":null,"hint":"Perhaps you meant the table 'public.items'"})")
            << "Could not find the table 'public.itemz' in the schema cache" << "PGRST205" << "" << "Perhaps you meant the table 'public.items'"
            << QStringList{"PGRST", "Perhaps you meant"};
        QTest::newRow("raised by a procedure")
            << 400 << QByteArray(R"({"code":"P0001","message":"last_admin","details":null,"hint":null})")
            << "last_admin" << "P0001" << "" << "" << QStringList{"last_admin"};
        // A details object is not lost: it comes back as compact JSON text, so {"a":1} is compared
        // without added spaces.
        QTest::newRow("details as object")
            << 400 << QByteArray(R"({"code":"X","message":"m","details":{"a":1},"hint":"h"})")
            << "m" << "X" << "{\"a\":1}" << "h" << QStringList{"m"};
        // With no JSON to read, the whole body becomes the message and the other text fields stay
        // empty.
        QTest::newRow("not JSON")
            << 502 << QByteArray("<html>Bad gateway</html>") << "<html>Bad gateway</html>" << "" << "" << "" << QStringList{"Bad gateway"};
        QTest::newRow("gateway without key")
            << 401 << QByteArray(R"({"message":"No API key found in request","hint":"No `apikey` request header or url param was found."})")
            << "No API key found in request" << "" << "" << "No `apikey` request header or url param was found." << QStringList{"No API key"};
    }
    // Sends one RPC per row and compares each field of the BackendError. The substrings are looked
    // for in both toString() and what(), so a handler that has only what() sees the same code and
    // message.
    void backend()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        QFETCH(QString, code);
        QFETCH(QString, details);
        QFETCH(QString, hint);
        QFETCH(QStringList, textContains);

        // Through the whole client, so the builder's own error path is exercised.
        auto rec = std::make_shared<RecordingTransport>();
        ClientOptions o;
        o.transport = rec;
        o.persistSession = false;
        Client client(QUrl("http://h"), "k", o);
        rec->enqueue(status, body);
        const BackendError e = awaitError<BackendError>(client.rpc("f").execute());
        QCOMPARE(e.status(), status);
        QCOMPARE(e.message(), message);
        QCOMPARE(e.code(), code);
        QCOMPARE(e.details(), details);
        QCOMPARE(e.hint(), hint);
        for (const QString &s : textContains) {
            QVERIFY2(e.toString().contains(s), qPrintable(e.toString()));
            QVERIFY(QString::fromUtf8(e.what()).contains(s));
        }
    }

    // Calls the decoder directly with an empty body. There is nothing to take a message from, so
    // the reason phrase is used instead.
    void emptyBodyUsesReason()
    {
        const BackendError e = BackendError::fromResponse(503, {}, "Service Unavailable");
        QCOMPARE(e.message(), QStringLiteral("Service Unavailable"));
        QCOMPARE(e.status(), 503);
    }

    // Rows for auth(). The shapes differ in where things live: the text comes from message, msg or
    // error_description, the code from code, error_code, error or a response header. An empty
    // codeHeader means the header is not sent.
    void auth_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("codeHeader");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("reasons");

        QTest::newRow("current shape")
            << 400 << QByteArray(R"({"code":"invalid_credentials","message":"Invalid login credentials"})") << QByteArray()
            << "Invalid login credentials" << "invalid_credentials" << QStringList();
        // The numeric code must not win over error_code: the expected code is email_not_confirmed,
        // not 400.
        QTest::newRow("legacy shape")
            << 400 << QByteArray(R"({"code":400,"error_code":"email_not_confirmed","msg":"Email not confirmed"})") << QByteArray()
            << "Email not confirmed" << "email_not_confirmed" << QStringList();
        // The body holds just the number 429, so the text code has to come from the header.
        QTest::newRow("legacy shape, code only in header")
            << 429 << QByteArray(R"({"code":429,"msg":"email rate limit exceeded"})") << QByteArray("over_email_send_rate_limit")
            << "email rate limit exceeded" << "over_email_send_rate_limit" << QStringList();
        QTest::newRow("oauth shape")
            << 400 << QByteArray(R"({"error":"invalid_grant","error_description":"Invalid login credentials"})") << QByteArray()
            << "Invalid login credentials" << "invalid_grant" << QStringList();
        // Without error_description the error value becomes the message and the code stays empty,
        // unlike the row above, where the same field supplies the code.
        QTest::newRow("oauth without description")
            << 400 << QByteArray(R"({"error":"invalid_request"})") << QByteArray() << "invalid_request" << "" << QStringList();
        QTest::newRow("weak password")
            << 422 << QByteArray(R"({"code":"weak_password","message":"Password should be at least 6 characters.","weak_password":{"reasons":["length"]}})")
            << QByteArray() << "Password should be at least 6 characters." << "weak_password" << QStringList{"length"};
        QTest::newRow("not JSON") << 500 << QByteArray("upstream failed") << QByteArray() << "upstream failed" << "" << QStringList();
    }
    // Runs a password sign-in against the queued answer and decodes its failure. A failed sign-in
    // must also leave no session behind.
    void auth()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, codeHeader);
        QFETCH(QString, message);
        QFETCH(QString, code);
        QFETCH(QStringList, reasons);

        auto rec = std::make_shared<RecordingTransport>();
        ClientOptions o;
        o.transport = rec;
        o.persistSession = false;
        Client client(QUrl("http://h"), "k", o);
        HeaderList headers;
        if (!codeHeader.isEmpty())
            headers.append({"x-sb-error-code", codeHeader});
        rec->enqueue(status, body, headers);
        const AuthError e = awaitError<AuthError>(client.auth().signInWithPassword("a@b.c", "pw"));
        QCOMPARE(e.status(), status);
        QCOMPARE(e.message(), message);
        QCOMPARE(e.code(), code);
        QCOMPARE(e.reasons(), reasons);
        // The 500 row must be retryable, while 400, 422 and even the rate limit 429 must not be.
        QCOMPARE(e.isRetryable(), status >= 500);
        QVERIFY(e.toString().startsWith("AuthException(message: " + message));
        QVERIFY(client.auth().currentSession() == std::nullopt);
    }

    // Pins the exact wording, since code that cuts the message out of the text depends on it.
    // Status and code appear only when they are given.
    void authTextForm()
    {
        // A locally raised error (no status) has the bare form the screens strip.
        QCOMPARE(AuthError("Password must be at least 8 characters.").toString(),
                 QStringLiteral("AuthException(message: Password must be at least 8 characters.)"));
        QCOMPARE(AuthError("Invalid login credentials", 400, "invalid_credentials").toString(),
                 QStringLiteral("AuthException(message: Invalid login credentials, statusCode: 400, code: invalid_credentials)"));
    }

    // Queues failures below the HTTP level, so there is no body to decode. The same failure
    // surfaces as two types: NetworkError from a table query, AuthError from a sign-in.
    void networkFailures()
    {
        auto rec = std::make_shared<RecordingTransport>();
        ClientOptions o;
        o.transport = rec;
        o.persistSession = false;
        Client client(QUrl("http://h"), "k", o);

        rec->enqueueNetworkError("Network request failed (h): Connection refused");
        const NetworkError ne = awaitError<NetworkError>(client.from("items").execute());
        QVERIFY(ne.toString().toLower().contains("network"));

        // Auth calls report a network failure as a retryable auth error whose
        // message still says "network".
        rec->enqueueNetworkError("Network request failed (h): Connection refused");
        const AuthError ae = awaitError<AuthError>(client.auth().signInWithPassword("a@b.c", "pw"));
        // Status 0 means that no answer arrived. It is retryable although it lies below the limit
        // of 500 that auth() checks.
        QCOMPARE(ae.status(), 0);
        QVERIFY(ae.isRetryable());
        QVERIFY(ae.message().toLower().contains("network"));
    }

    // Rows for storage(). The body's statusCode is expected as text whether it was sent as a
    // string or as a number.
    void storage_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("statusCode");
        QTest::addColumn<QString>("code");
        QTest::newRow("string statusCode")
            << QByteArray(R"({"statusCode":"404","error":"not_found","message":"Object not found","code":"NoSuchKey"})")
            << "Object not found" << "404" << "NoSuchKey";
        QTest::newRow("number statusCode")
            << QByteArray(R"({"statusCode":409,"code":"KeyAlreadyExists","error":"Duplicate","message":"The resource already exists"})")
            << "The resource already exists" << "409" << "KeyAlreadyExists";
        // With error alone, its value becomes the message, the code stays empty and statusCode
        // falls back to the HTTP status, which is 400 for these rows.
        QTest::newRow("error only") << QByteArray(R"({"error":"Bucket not found"})") << "Bucket not found" << "400" << "";
    }
    // Asks for a signed URL with a 400 answer queued. status() and statusCode() are separate: in
    // the first row HTTP says 400 while the body says 404, and both must survive.
    void storage()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        QFETCH(QString, statusCode);
        QFETCH(QString, code);
        auto rec = std::make_shared<RecordingTransport>();
        ClientOptions o;
        o.transport = rec;
        o.persistSession = false;
        Client client(QUrl("http://h"), "k", o);
        rec->enqueue(400, body);
        const StorageError e = awaitError<StorageError>(client.storage().from("b").createSignedUrl("x/y.jpg", 60));
        QCOMPARE(e.status(), 400);
        QCOMPARE(e.message(), message);
        QCOMPARE(e.statusCode(), statusCode);
        QCOMPARE(e.code(), code);
        QVERIFY(e.toString().contains(message));
    }
};

// The guiless main creates a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(ErrorsTest)
#include "tst_errors.moc"
