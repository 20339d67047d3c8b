// Auth flows against recorded answers: the requests sent, the state feed and
// its replay, the kept session file, refresh and recovery links.

#include "supa/supa.h"
#include "test_util.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace supa;
using testutil::await;
using testutil::awaitError;

namespace {

// Builds a token answer for the transport queue. Tests set the session's age through expiresAt, in
// seconds since the epoch; expires_in stays 3600 even for a session meant to be expired.
QByteArray sessionJson(const QString &access, const QString &refresh, qint64 expiresAt, const QString &userId = "u-1",
                       const QJsonObject &meta = {})
{
    const QJsonObject user{{"id", userId}, {"email", "ann@example.com"}, {"user_metadata", meta}, {"aud", "authenticated"}};
    return QJsonDocument(QJsonObject{{"access_token", access},
                                     {"refresh_token", refresh},
                                     {"token_type", "bearer"},
                                     {"expires_in", 3600},
                                     {"expires_at", double(expiresAt)},
                                     {"user", user}})
        .toJson(QJsonDocument::Compact);
}

// Seconds, not milliseconds, to match expires_at.
qint64 inAnHour() { return QDateTime::currentSecsSinceEpoch() + 3600; }

QJsonObject bodyOf(const Request &r) { return QJsonDocument::fromJson(r.body).object(); }

// Keeps the states a listener receives. events() turns them into names, so a test can compare the
// whole order in one line.
struct Recorder
{
    QList<AuthState> states;
    QStringList events() const
    {
        QStringList out;
        for (const AuthState &s : states)
            out << authEventName(s.event);
        return out;
    }
};

} // namespace

// Tests the auth flows without a server. A test queues answers in the order the client will ask
// for them, runs the calls, then checks the recorded requests, the event feed and the session
// file. An answer queued in the wrong place goes to the wrong request, so the order of the enqueue
// calls is part of each test.
class AuthTest : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Shared with the clients, so several clients in one test draw from the same queue and their
    // requests land in one list.
    std::shared_ptr<RecordingTransport> rec;

    // Clients made with the same URL find the same stored session, which is how the tests imitate
    // a new run. Pass false for autoRefresh when a background refresh could take a queued answer
    // or add a request.
    std::unique_ptr<Client> makeClient(bool autoRefresh = true, const QString &url = "http://backend.test")
    {
        ClientOptions o;
        o.transport = rec;
        o.sessionDir = dir.path();
        o.autoRefreshToken = autoRefresh;
        return std::make_unique<Client>(QUrl(url), "anon-key", o);
    }

    // Leaves a session file on disk and an empty transport. Auto refresh is off so that an expired
    // session is stored as it is, and the final clear lets the test count requests from zero.
    void writeStoredSession(qint64 expiresAt)
    {
        // Let a client write it, so the file name and format are the library's own.
        rec->enqueue(200, sessionJson("old-access", "old-refresh", expiresAt));
        auto c = makeClient(false);
        await(c->auth().signInWithPassword("ann@example.com", "pw"));
        rec->clear();
    }

private Q_SLOTS:
    // Qt Test runs this before each test function and each data row. The directory object lives as
    // long as the test object, so its contents have to be removed here or one test's session would
    // reach the next.
    void init()
    {
        QVERIFY(dir.isValid());
        QDir(dir.path()).removeRecursively();
        // removeRecursively deletes the directory itself as well, so it is made again.
        QDir().mkpath(dir.path());
        rec = std::make_shared<RecordingTransport>();
    }

    // Follows one client from no session through sign-in, update and sign-out. The steps build on
    // each other: later headers and events depend on the session left by the earlier ones.
    void signInFeedUpdateSignOut()
    {
        auto client = makeClient();
        Auth &auth = client->auth();
        QCOMPARE(auth.currentState().event, AuthChangeEvent::InitialSession);
        QVERIFY(!auth.currentState().session);

        Recorder first;
        auth.onAuthStateChange(this, [&](const AuthState &s) { first.states << s; });
        // The listener has its first state as soon as it is registered; no event loop runs in
        // between.
        QCOMPARE(first.events(), QStringList{"INITIAL_SESSION"});

        rec->enqueue(200, sessionJson("access-1", "refresh-1", inAnHour()));
        const AuthResponse r = await(auth.signInWithPassword("ann@example.com", "p@ss word"));
        QVERIFY(r.session);
        QCOMPARE(r.user->id, QStringLiteral("u-1"));
        Request sent = rec->last();
        QCOMPARE(sent.method, QByteArray("POST"));
        QCOMPARE(sent.path(), QStringLiteral("/auth/v1/token"));
        QCOMPARE(sent.queryValue("grant_type"), std::optional<QString>("password"));
        // The whole body is compared, so an extra field would fail as well. The space and '@' show
        // that the password arrives unchanged.
        QCOMPARE(bodyOf(sent), (QJsonObject{{"email", "ann@example.com"}, {"password", "p@ss word"}}));
        QCOMPARE(sent.header("apikey"), QByteArray("anon-key"));
        // Before there is a user token, the public key fills the Authorization header too.
        QCOMPARE(sent.header("Authorization"), QByteArray("Bearer anon-key"));
        QCOMPARE(first.events(), (QStringList{"INITIAL_SESSION", "SIGNED_IN"}));

        // A late listener gets the latest state first.
        Recorder late;
        auth.onAuthStateChange(this, [&](const AuthState &s) { late.states << s; });
        QCOMPARE(late.events(), QStringList{"SIGNED_IN"});
        QCOMPARE(late.states[0].session->user.id, QStringLiteral("u-1"));

        // REST calls now carry the user's token, still with the public key.
        await(client->from("items").select("id").execute());
        // Nothing was queued for this call, so the transport gave its default 200 answer.
        QCOMPARE(rec->last().header("Authorization"), QByteArray("Bearer access-1"));
        QCOMPARE(rec->last().header("apikey"), QByteArray("anon-key"));

        rec->enqueue(200, R"({"id":"u-1","email":"ann@example.com","user_metadata":{}})");
        // A JSON null asks the server to clear the value, so it has to survive into the body. The
        // two attributes left unset must not appear there.
        const User u = await(auth.updateUser(UserAttributes{{}, {}, QJsonObject{{"display_name", QJsonValue::Null}}}));
        QCOMPARE(u.id, QStringLiteral("u-1"));
        sent = rec->last();
        QCOMPARE(sent.method, QByteArray("PUT"));
        QCOMPARE(sent.path(), QStringLiteral("/auth/v1/user"));
        // Compared byte for byte, which shows both that the null is kept and that nothing else is
        // sent.
        QCOMPARE(sent.body, QByteArray(R"({"data":{"display_name":null}})"));
        QCOMPARE(sent.header("Authorization"), QByteArray("Bearer access-1"));
        QCOMPARE(late.events().last(), QStringLiteral("USER_UPDATED"));

        rec->enqueue(204, {});
        await(auth.signOut());
        sent = rec->last();
        QCOMPARE(sent.path(), QStringLiteral("/auth/v1/logout"));
        // The logout request still needs the user's token, so the session may be dropped only
        // after the request is built.
        QCOMPARE(sent.header("Authorization"), QByteArray("Bearer access-1"));
        QCOMPARE(late.events().last(), QStringLiteral("SIGNED_OUT"));
        QVERIFY(!auth.currentUser());
        // The stored file must go too, or the next run would restore the session.
        QVERIFY(!QFile::exists(auth.sessionFilePath()));

        await(client->from("items").execute());
        // With the session gone the header falls back to the public key.
        QCOMPARE(rec->last().header("Authorization"), QByteArray("Bearer anon-key"));

        // Signed out: user calls fail locally with the session-missing error.
        const AuthError e = awaitError<AuthError>(auth.updateUser(UserAttributes{{}, QStringLiteral("Xx1!xxxx"), {}}));
        QCOMPARE(e.message(), QStringLiteral("Auth session missing!"));
    }

    // The queued network error goes to the logout request. signOut must not throw, and the local
    // session must end all the same.
    void signOutSucceedsLocallyWhenServerFails()
    {
        auto client = makeClient();
        rec->enqueue(200, sessionJson("a", "r", inAnHour()));
        await(client->auth().signInWithPassword("ann@example.com", "pw"));
        rec->enqueueNetworkError("Network request failed: refused");
        await(client->auth().signOut());
        QCOMPARE(client->auth().currentState().event, AuthChangeEvent::SignedOut);
        QVERIFY(!client->auth().currentSession());
    }

    // Stores a session with one client and restores it with another, then checks the file's
    // permissions and that the session is tied to the backend address.
    void sessionKeptBetweenRuns()
    {
        writeStoredSession(inAnHour());
        auto client = makeClient();
        const QString file = client->auth().sessionFilePath();
        QVERIFY(QFile::exists(file));
        const QFileDevice::Permissions p = QFileInfo(file).permissions();
        // The file holds tokens, so group and others may neither read nor write it.
        QVERIFY(!(p & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther)));
        QVERIFY(p & QFileDevice::ReadOwner);

        // A restored session is announced as INITIAL_SESSION, the same event as without a session;
        // the session inside makes the difference.
        QCOMPARE(client->auth().currentState().event, AuthChangeEvent::InitialSession);
        QVERIFY(client->auth().currentState().session);
        QCOMPARE(client->auth().currentUser()->id, QStringLiteral("u-1"));
        QCOMPARE(client->auth().currentUser()->email, QStringLiteral("ann@example.com"));
        QVERIFY(rec->requests().isEmpty()); // a valid token needs no refresh

        // Another backend address does not see this sign-in.
        auto other = makeClient(true, "http://elsewhere.test");
        // Both clients use the same directory, so the address alone keeps the sessions apart.
        QVERIFY(!other->auth().currentSession());
    }

    // withData separates no metadata argument from an empty object. The first two rows expect the
    // same request body, without "data", but differ in the answer.
    void signUp_data()
    {
        QTest::addColumn<bool>("withData");
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("expectSession");
        // This answer is a bare user without tokens, so the result has a user but no session.
        QTest::newRow("no metadata, confirmation required")
            << false << QJsonObject() << QByteArray(R"({"id":"u-2","email":"b@x.y","confirmation_sent_at":"2025-01-01T00:00:00Z"})") << false;
        QTest::newRow("empty metadata is not sent") << true << QJsonObject() << sessionJson("a", "r", inAnHour(), "u-2") << true;
        QTest::newRow("display name")
            << true << QJsonObject{{"display_name", "Ann"}} << sessionJson("a", "r", inAnHour(), "u-2") << true;
    }
    // Checks the request body, the returned user and session, and the event feed for each kind of
    // sign-up.
    void signUp()
    {
        QFETCH(bool, withData);
        QFETCH(QJsonObject, data);
        QFETCH(QByteArray, answer);
        QFETCH(bool, expectSession);
        auto client = makeClient();
        Recorder feed;
        client->auth().onAuthStateChange(this, [&](const AuthState &s) { feed.states << s; });
        rec->enqueue(200, answer);
        const AuthResponse r = await(client->auth().signUp("b@x.y", "Secret1!", withData ? std::optional(data) : std::nullopt));
        const Request sent = rec->last();
        QCOMPARE(sent.path(), QStringLiteral("/auth/v1/signup"));
        const QJsonObject body = bodyOf(sent);
        // The key must be present exactly when there is metadata to send.
        QCOMPARE(body.contains("data"), !data.isEmpty());
        if (!data.isEmpty())
            QCOMPARE(body.value("data").toObject(), data);
        QCOMPARE(r.user->id, QStringLiteral("u-2"));
        QCOMPARE(bool(r.session), expectSession);
        // A user without a session changes nothing in the feed, so its last event is still the
        // initial one.
        QCOMPARE(feed.events().last(), expectSession ? QStringLiteral("SIGNED_IN") : QStringLiteral("INITIAL_SESSION"));
    }

    // The last row has '&' and '=' inside the address. Unless they are escaped, "b=2" would become
    // a parameter of its own and redirect_to would end after "a=1".
    void resetPassword_data()
    {
        QTest::addColumn<QString>("redirect");
        QTest::newRow("none") << QString();
        QTest::newRow("file base") << QStringLiteral("file:///");
        QTest::newRow("with query") << QStringLiteral("https://app.example/reset?a=1&b=2");
    }
    void resetPassword()
    {
        QFETCH(QString, redirect);
        auto client = makeClient();
        rec->enqueue(200, "{}");
        await(client->auth().resetPasswordForEmail("ann@example.com", redirect));
        const Request sent = rec->last();
        QCOMPARE(sent.path(), QStringLiteral("/auth/v1/recover"));
        // The redirect belongs in the query, so the body holds the address alone.
        QCOMPARE(bodyOf(sent), (QJsonObject{{"email", "ann@example.com"}}));
        // An empty redirect must leave the parameter out, not send it with an empty value.
        QCOMPARE(sent.queryValue("redirect_to"), redirect.isEmpty() ? std::nullopt : std::optional<QString>(redirect));
    }

    // Both links carry the same kinds of tokens; the type in the link decides which event the feed
    // shows.
    void linkWithSession_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("event");
        QTest::newRow("recovery") << "recovery" << "PASSWORD_RECOVERY";
        QTest::newRow("signup confirmation") << "signup" << "SIGNED_IN";
    }
    // Opens a link that carries tokens but no user, so the client has to fetch the user before the
    // session is complete.
    void linkWithSession()
    {
        QFETCH(QString, type);
        QFETCH(QString, event);
        auto client = makeClient();
        Recorder feed;
        client->auth().onAuthStateChange(this, [&](const AuthState &s) { feed.states << s; });
        // Answers the user request that setSessionFromUrl makes.
        rec->enqueue(200, R"({"id":"u-9","email":"c@x.y"})");
        // The values follow the '#', so they are read from the fragment and not from the query.
        // The expiry fills %1 and the type fills %2.
        const QUrl link(QStringLiteral("corvane://auth/callback#access_token=eyJ.a.b&expires_at=%1&expires_in=3600"
                                       "&refresh_token=rt-9&sb=&token_type=bearer&type=%2")
                            .arg(inAnHour())
                            .arg(type));
        const Session s = await(client->auth().setSessionFromUrl(link));
        QCOMPARE(s.accessToken, QStringLiteral("eyJ.a.b"));
        QCOMPARE(s.refreshToken, QStringLiteral("rt-9"));
        QCOMPARE(s.user.id, QStringLiteral("u-9"));
        QCOMPARE(rec->last().path(), QStringLiteral("/auth/v1/user"));
        // The request must already use the token from the link, since no earlier session exists.
        QCOMPARE(rec->last().header("Authorization"), QByteArray("Bearer eyJ.a.b"));
        QCOMPARE(feed.events().last(), event);
        // A session from a link is stored like one from a sign-in.
        QVERIFY(QFile::exists(client->auth().sessionFilePath()));
    }

    // A link that reports an error must throw with its decoded description, where each '+' becomes
    // a space, and leave the client signed out. The empty request list shows that the error is
    // found without asking the server.
    void linkWithError()
    {
        auto client = makeClient();
        const QUrl link("corvane://auth#error=access_denied&error_code=otp_expired&error_description=Email+link+is+invalid+or+has+expired&sb=");
        const AuthError e = awaitError<AuthError>(client->auth().setSessionFromUrl(link));
        QCOMPARE(e.message(), QStringLiteral("Email link is invalid or has expired"));
        QCOMPARE(e.code(), QStringLiteral("otp_expired"));
        QVERIFY(rec->requests().isEmpty());
        QVERIFY(!client->auth().currentSession());
    }

    // The stored session ended 30 seconds ago. A REST call must wait for the refresh and then go
    // out with the new token.
    void expiredSessionRefreshedBeforeFirstRequest()
    {
        writeStoredSession(QDateTime::currentSecsSinceEpoch() - 30);
        // Queued before the client exists because auto refresh is on and takes the first answer
        // whichever side starts the refresh.
        rec->enqueue(200, sessionJson("new-access", "new-refresh", inAnHour()));
        auto client = makeClient();
        Recorder feed;
        client->auth().onAuthStateChange(this, [&](const AuthState &s) { feed.states << s; });
        // Registering happens before the event loop runs, so the refresh cannot have finished yet.
        QCOMPARE(feed.events(), QStringList{"INITIAL_SESSION"});
        await(client->from("items").execute());
        // One refresh and one REST call. A third request would mean that the timer and the call
        // refreshed separately.
        QCOMPARE(rec->requests().size(), 2);
        const Request refresh = rec->requests().at(0);
        QCOMPARE(refresh.path(), QStringLiteral("/auth/v1/token"));
        QCOMPARE(refresh.queryValue("grant_type"), std::optional<QString>("refresh_token"));
        QCOMPARE(bodyOf(refresh), (QJsonObject{{"refresh_token", "old-refresh"}}));
        QCOMPARE(rec->requests().at(1).header("Authorization"), QByteArray("Bearer new-access"));
        QCOMPARE(feed.events(), (QStringList{"INITIAL_SESSION", "TOKEN_REFRESHED"}));
        // The refreshed session is what the next run restores.
        auto next = makeClient(false);
        QCOMPARE(next->auth().currentSession()->accessToken, QStringLiteral("new-access"));
    }

    // Requests started together while an expired session refreshes wait for the one refresh and
    // all carry its token, and so do the requests after them (the waiters must not take the
    // kept session's tokens with them).
    void concurrentRequestsShareOneRefresh()
    {
        writeStoredSession(QDateTime::currentSecsSinceEpoch() - 30);
        rec->enqueue(200, sessionJson("new-access", "new-refresh", inAnHour()));
        auto client = makeClient(false);
        // QCoro tasks start running when they are created, so all three calls are under way before
        // the first await.
        auto a = client->from("items").execute();
        auto b = client->from("folders").execute();
        auto c = client->from("jobs").execute();
        await(std::move(a));
        await(std::move(b));
        await(std::move(c));
        await(client->from("memberships").execute());
        // One refresh, the three calls started together and the one after them: 1 + 3 + 1.
        QCOMPARE(rec->requests().size(), 5);
        QCOMPARE(rec->requests().at(0).path(), QStringLiteral("/auth/v1/token"));
        for (int i = 1; i < 5; ++i)
            QCOMPARE(rec->requests().at(i).header("Authorization"), QByteArray("Bearer new-access"));
        // The kept session still has both tokens after the waiters have read it.
        QCOMPARE(client->auth().currentSession()->accessToken, QStringLiteral("new-access"));
        QCOMPARE(client->auth().currentSession()->refreshToken, QStringLiteral("new-refresh"));
    }

    // The test makes no call of its own, so the refresh can only come from the client.
    // QTRY_COMPARE runs the event loop until the event shows up or its time limit passes.
    void autoRefreshTimerRuns()
    {
        writeStoredSession(QDateTime::currentSecsSinceEpoch() - 30);
        rec->enqueue(200, sessionJson("new-access", "new-refresh", inAnHour()));
        auto client = makeClient(true);
        QTRY_COMPARE(client->auth().currentState().event, AuthChangeEvent::TokenRefreshed);
        QCOMPARE(rec->requests().size(), 1);
    }

    // Only a rejected refresh token ends the session. A network failure or a server error says
    // nothing about the token, so the user stays signed in.
    void refreshOutcome_data()
    {
        QTest::addColumn<int>("status"); // 0 = network failure
        QTest::addColumn<bool>("keepsSession");
        QTest::newRow("refresh token rejected") << 400 << false;
        QTest::newRow("network failure") << 0 << true;
        QTest::newRow("server error") << 503 << true;
    }
    // Lets the refresh before a REST call fail and checks what is left of the session in memory,
    // on disk, in the feed and in the next header.
    void refreshOutcome()
    {
        QFETCH(int, status);
        QFETCH(bool, keepsSession);
        writeStoredSession(QDateTime::currentSecsSinceEpoch() - 30);
        // This first answer goes to the refresh; the REST call after it gets the transport's
        // default. The 400 and 503 rows share one body, so the status alone makes their outcomes
        // differ.
        if (status == 0)
            rec->enqueueNetworkError("Network request failed: refused");
        else
            rec->enqueue(status, R"({"code":"refresh_token_not_found","message":"Invalid Refresh Token: Refresh Token Not Found"})");
        auto client = makeClient(false);
        const QString file = client->auth().sessionFilePath();
        // The call must succeed in every row: a failed refresh is not passed on to the caller.
        await(client->from("items").execute());
        QCOMPARE(bool(client->auth().currentSession()), keepsSession);
        QCOMPARE(QFile::exists(file), keepsSession);
        QCOMPARE(client->auth().currentState().event, keepsSession ? AuthChangeEvent::InitialSession : AuthChangeEvent::SignedOut);
        // A kept session still sends its old token, expired or not; a dropped one leaves the
        // public key.
        QCOMPARE(rec->last().header("Authorization"), keepsSession ? QByteArray("Bearer old-access") : QByteArray("Bearer anon-key"));
    }

    // A 401 counts as a refused token whatever the body says. A 400 counts only when the body
    // speaks of an expired JWT, which the last three rows separate.
    void refusedTokenRefreshesAndRetriesOnce_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("retried");
        QTest::newRow("rest 401") << 401 << QByteArray(R"({"code":"PGRST303","message":"JWT expired","details":null,"hint":null})") << true;
        QTest::newRow("functions 401") << 401 << QByteArray(R"({"code":401,"message":"Invalid JWT"})") << true;
        QTest::newRow("storage 400 jwt expired")
            << 400 << QByteArray(R"({"statusCode":"403","code":"InvalidJWT","error":"Unauthorized","message":"jwt expired"})") << true;
        QTest::newRow("storage 400 other") << 400 << QByteArray(R"({"statusCode":"400","error":"Invalid key","message":"bad path"})") << false;
        QTest::newRow("rest 400") << 400 << QByteArray(R"({"code":"22P02","message":"invalid input syntax"})") << false;
    }

    // A refused token should lead to one refresh and one repeat of the call; another error should
    // reach the caller at once.
    void refusedTokenRefreshesAndRetriesOnce()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, retried);
        auto client = makeClient(false);
        rec->enqueue(200, sessionJson("a1", "r1", inAnHour()));
        await(client->auth().signInWithPassword("ann@example.com", "pw"));
        // Drops the sign-in request, so index 0 below is the REST call.
        rec->clear();
        rec->enqueue(status, body);
        if (retried) {
            // The queue order follows the expected requests: the refused call, the refresh, the
            // repeated call.
            rec->enqueue(200, sessionJson("a2", "r2", inAnHour()));
            rec->enqueue(200, R"([{"id":1}])");
            const QJsonValue rows = await(client->from("items").select("id").execute());
            QCOMPARE(rows.toArray().size(), 1);
            QCOMPARE(rec->requests().size(), 3);
            QCOMPARE(rec->requests().at(1).path(), QStringLiteral("/auth/v1/token"));
            QCOMPARE(rec->requests().at(2).header("Authorization"), QByteArray("Bearer a2"));
        } else {
            QVERIFY_THROWS_EXCEPTION(std::exception, await(client->from("items").select("id").execute()));
            // One request means that neither a refresh nor a repeat was tried.
            QCOMPARE(rec->requests().size(), 1);
        }
        // In both branches the first attempt used the token from the sign-in.
        QCOMPARE(rec->requests().at(0).header("Authorization"), QByteArray("Bearer a1"));
    }

    // Two refreshes started together must share one exchange. Only one token answer is queued, so
    // a second exchange would get the transport's default answer instead of "a2".
    void concurrentRefreshesShareOneExchange()
    {
        auto client = makeClient(false);
        rec->enqueue(200, sessionJson("a1", "r1", inAnHour()));
        await(client->auth().signInWithPassword("ann@example.com", "pw"));
        rec->clear();
        rec->enqueue(200, sessionJson("a2", "r2", inAnHour()));
        // A coroutine is used so that both tasks start before either is awaited; awaiting them one
        // after the other from the start would not overlap them.
        auto both = [](Auth *auth) -> QCoro::Task<QStringList> {
            auto t1 = auth->refreshSession();
            auto t2 = auth->refreshSession();
            const Session s1 = co_await std::move(t1);
            const Session s2 = co_await std::move(t2);
            co_return QStringList{s1.accessToken, s2.accessToken};
        };
        QCOMPARE(await(both(&client->auth())), (QStringList{"a2", "a2"}));
        QCOMPARE(rec->requests().size(), 1);
    }
};

// Runs with a QCoreApplication, which provides the event loop the awaits need without a display.
QTEST_GUILESS_MAIN(AuthTest)
#include "tst_auth.moc"
