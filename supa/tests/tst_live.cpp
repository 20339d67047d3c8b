// The client against the real stack (corvane-server + PostgreSQL + the
// migrations). Skips when no stack env file is given.

#include "supa/supa.h"
#include "test_util.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

using namespace supa;
using testutil::await;
using testutil::awaitError;

namespace {

const QString kPassword = QStringLiteral("Corvane-Test1!");

// Twelve hex digits of a random UUID follow the tag, so repeated runs against the same database do
// not meet an address that is already registered.
QString uniqueEmail(const QString &tag)
{
    return QStringLiteral("%1-%2@example.com").arg(tag, QUuid::createUuid().toString(QUuid::Id128).left(12));
}

} // namespace

// Each test signs up its own users, so tests do not depend on one another or on rows left by
// earlier runs. What they share is the settings map, filled once in initTestCase, and the
// temporary folder that holds the session files.
class LiveTest : public QObject
{
    Q_OBJECT

    QHash<QString, QString> env;
    // Removed with its contents when the test object goes, and the kept sessions with it.
    QTemporaryDir dir;

    std::unique_ptr<Client> makeClient(const QString &sessionDir = {}, std::shared_ptr<Transport> transport = {})
    {
        ClientOptions o;
        // Without a given folder each client gets a random one and starts signed out. Passing the
        // same folder to a later client is how the tests act out a restart of the program.
        o.sessionDir = sessionDir.isEmpty() ? dir.filePath(QUuid::createUuid().toString(QUuid::Id128)) : sessionDir;
        o.transport = std::move(transport);
        return std::make_unique<Client>(QUrl(env.value("SUPABASE_URL")), env.value("SUPABASE_ANON_KEY"), o);
    }

    // A signed-in client of a fresh user.
    std::unique_ptr<Client> newUser(const QString &tag, QString *emailOut = nullptr)
    {
        auto c = makeClient();
        const QString email = uniqueEmail(tag);
        const AuthResponse r = await(c->auth().signUp(email, kPassword, QJsonObject{{"display_name", "Live " + tag}}));
        // Sign-up can succeed without giving a session. The password sign-in then supplies one,
        // and a failure there throws out of await, so a returned client is signed in.
        if (!r.session)
            await(c->auth().signInWithPassword(email, kPassword));
        if (emailOut)
            *emailOut = email;
        return c;
    }

    QString createOrganization(Client &c, const QString &name)
    {
        // A refused call throws. A reply without a string "id" gives an empty string instead,
        // which some callers check for.
        const QJsonValue org = await(c.rpc("create_organization", QJsonObject{{"p_name", name}}).execute());
        return org.toObject().value("id").toString();
    }

    // Whether the server serves a service at all (later parts of the server add them).
    bool serviceMissing(const QString &prefix)
    {
        // Goes straight through the transport, so that a 404 comes back as a status to look at and
        // not as an exception.
        HttpTransport http;
        Request r;
        r.method = "POST";
        r.url = QUrl(env.value("SUPABASE_URL") + prefix);
        r.setHeader("apikey", env.value("SUPABASE_ANON_KEY").toUtf8());
        r.setHeader("Authorization", "Bearer " + env.value("SUPABASE_ANON_KEY").toUtf8());
        const Response resp = await(http.send(r));
        // The gateway's own answer for a prefix nobody serves.
        return resp.status == 404 && (resp.body.isEmpty() || resp.body.contains("no Route matched"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString path = qEnvironmentVariable("CORVANE_TEST_ENV");
        // A skip in initTestCase skips the whole class, so without a stack the run ends here
        // without a failure.
        if (path.isEmpty() || !QFile::exists(path))
            QSKIP("No test stack: CORVANE_TEST_ENV must name the env file the `stack` fixture writes (run through ctest).");
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        for (const QByteArray &line : f.readAll().split('\n')) {
            // Divides at the first equals sign, so a value may contain more of them: "A=b=c"
            // stores "b=c" under "A". Blank lines and lines with nothing before the sign are
            // dropped, and trimming takes off a trailing carriage return.
            const int eq = line.indexOf('=');
            if (eq > 0)
                env.insert(QString::fromUtf8(line.left(eq)).trimmed(), QString::fromUtf8(line.mid(eq + 1)).trimmed());
        }
        // A failure here keeps the other tests from running, so they can read both settings
        // without checking them again.
        QVERIFY(!env.value("SUPABASE_URL").isEmpty());
        QVERIFY(!env.value("SUPABASE_ANON_KEY").isEmpty());
        QVERIFY(dir.isValid());
    }

    // One account goes through its whole life in a fixed order. Each step builds on the session,
    // password or event list left by the one before, so steps cannot be moved freely.
    void signUpSignInRefreshUpdateSignOut()
    {
        auto c = makeClient();
        Auth &auth = c->auth();
        QStringList events;
        // The list grows through the whole test, so the later checks on its last entry speak of
        // the call made just before them.
        auth.onAuthStateChange(this, [&](const AuthState &s) { events << authEventName(s.event); });

        const QString email = uniqueEmail("auth");
        const AuthResponse up = await(auth.signUp(email, kPassword, QJsonObject{{"display_name", "Ann"}}));
        QVERIFY(up.user);
        QCOMPARE(up.user->userMetadata.value("display_name").toString(), QStringLiteral("Ann"));
        QVERIFY2(up.session, "the test stack confirms sign-ups at once");
        // INITIAL_SESSION is in the list although nobody was signed in yet: a new listener is
        // first told the present state, then the changes.
        QCOMPARE(events, (QStringList{"INITIAL_SESSION", "SIGNED_IN"}));
        // Kept to show that later sign-ins reach this same account.
        const QString userId = up.user->id;

        await(auth.signOut());
        QCOMPARE(events.last(), QStringLiteral("SIGNED_OUT"));

        // One added letter makes the password wrong while the address stays known. Message, status
        // and code are checked apart, as callers may rely on each of them.
        const AuthError wrong = awaitError<AuthError>(auth.signInWithPassword(email, kPassword + "x"));
        QVERIFY2(wrong.message().toLower().contains("invalid login credentials"), qPrintable(wrong.toString()));
        QCOMPARE(wrong.status(), 400);
        QCOMPARE(wrong.code(), QStringLiteral("invalid_credentials"));

        const AuthResponse in = await(auth.signInWithPassword(email, kPassword));
        QCOMPARE(in.user->id, userId);
        QCOMPARE(events.last(), QStringLiteral("SIGNED_IN"));

        // Copied before the refresh, so that the old refresh token is still at hand to compare
        // with the new one.
        const Session before = *auth.currentSession();
        const Session after = await(auth.refreshSession());
        QVERIFY(after.refreshToken != before.refreshToken);
        QCOMPARE(after.user.id, userId);
        QCOMPARE(events.last(), QStringLiteral("TOKEN_REFRESHED"));
        const User fetched = await(auth.getUser());
        QCOMPARE(fetched.email, email.toLower());

        // Only the metadata is filled in; the empty slots leave the rest of the account as it is.
        // The new name must show both in the returned user and in the one the client keeps.
        const User renamed = await(auth.updateUser(UserAttributes{{}, {}, QJsonObject{{"display_name", "Bea"}}}));
        QCOMPARE(renamed.userMetadata.value("display_name").toString(), QStringLiteral("Bea"));
        QCOMPARE(auth.currentUser()->userMetadata.value("display_name").toString(), QStringLiteral("Bea"));
        QCOMPARE(events.last(), QStringLiteral("USER_UPDATED"));
        const User cleared = await(auth.updateUser(UserAttributes{{}, {}, QJsonObject{{"display_name", QJsonValue::Null}}}));
        // The server may keep the key with a null or drop it. Both count as cleared, but a dropped
        // key reads as undefined, for which isNull() is false, so it needs its own test.
        QVERIFY(cleared.userMetadata.value("display_name").isNull() || !cleared.userMetadata.contains("display_name"));

        const QString newPassword = QStringLiteral("Another-Pass2?");
        await(auth.updateUser(UserAttributes{{}, newPassword, {}}));
        // Taken after the password change and before the sign-out: these are the last tokens the
        // server accepted, and it must refuse them from here on. They are used twice below, in a
        // bare request and in a session file.
        const Session signedOut = *auth.currentSession();
        const QString oldAccess = signedOut.accessToken;
        await(auth.signOut());
        QVERIFY(!auth.currentSession());

        // The signed-out token is dead on the server too.
        HttpTransport http;
        // Built by hand because the client has dropped its session and would no longer send this
        // token.
        Request r;
        r.url = QUrl(env.value("SUPABASE_URL") + "/auth/v1/user");
        r.setHeader("apikey", env.value("SUPABASE_ANON_KEY").toUtf8());
        r.setHeader("Authorization", "Bearer " + oldAccess.toUtf8());
        QVERIFY(!await(http.send(r)).ok());

        // A kept session of a signed-out user cannot be refreshed: the next run
        // drops it and reports the sign-out.
        {
            const QString keptDir = dir.filePath(QUuid::createUuid().toString(QUuid::Id128));
            // QFile does not create missing folders, so the folder has to be there before the
            // session file is written.
            QVERIFY(QDir().mkpath(keptDir));
            // Made only to learn where a client with this folder keeps its session. It is gone
            // before the file is written, so it cannot touch it.
            auto probe = makeClient(keptDir);
            QFile f(probe->auth().sessionFilePath());
            probe.reset();
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QJsonDocument(signedOut.toJson()).toJson());
            f.close();
            auto reread = makeClient(keptDir);
            // The session is there as soon as the client is built, read from the file. That the
            // server has ended it shows only when a refresh is tried.
            QVERIFY(reread->auth().currentSession());
            const AuthError e = awaitError<AuthError>(reread->auth().refreshSession());
            QCOMPARE(e.status(), 400);
            // The refused refresh has to clear three places: the session in memory, the reported
            // state and the file. A file left behind would bring the dead session back at the next
            // start.
            QVERIFY(!reread->auth().currentSession());
            QCOMPARE(reread->auth().currentState().event, AuthChangeEvent::SignedOut);
            QVERIFY(!QFile::exists(reread->auth().sessionFilePath()));
        }


        // Shows that the new password took effect, and that the sign-out ended the session but not
        // the account.
        await(auth.signInWithPassword(email, newPassword));
        QCOMPARE(auth.currentUser()->id, userId);
    }

    void keptSessionRestoredAndRefreshed()
    {
        // Three clients use this folder one after the other. Each is destroyed before the next one
        // opens it, as separate runs of a program would be.
        const QString sessionDir = dir.filePath("kept");
        QString userId;
        {
            auto first = makeClient(sessionDir);
            const QString email = uniqueEmail("kept");
            await(first->auth().signUp(email, kPassword));
            if (!first->auth().currentSession())
                await(first->auth().signInWithPassword(email, kPassword));
            userId = first->auth().currentUser()->id;
        }
        // A new run restores the sign-in and uses it.
        auto second = makeClient(sessionDir);
        // A session read from the file is reported as the initial state and not as a new sign-in.
        QCOMPARE(second->auth().currentState().event, AuthChangeEvent::InitialSession);
        QCOMPARE(second->auth().currentUser()->id, userId);
        const QString orgId = createOrganization(*second, "Kept org");
        // Creating an organization also makes its creator a member. The single row with this
        // user's id shows that the server accepts the restored token and knows whose it is.
        const QJsonValue rows = await(second->from("memberships").select("user_id,role").eq("organization_id", orgId).execute());
        QCOMPARE(rows.toArray().size(), 1);
        QCOMPARE(rows.toArray()[0].toObject().value("user_id").toString(), userId);

        // A kept session whose access token has expired is refreshed before use.
        const QString file = second->auth().sessionFilePath();
        // The client must be gone before its file is edited, or it could write its own session
        // over the change. Its path was read beforehand for that reason.
        second.reset();
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QJsonObject stored = QJsonDocument::fromJson(f.readAll()).object();
        f.close();
        // Refresh tokens rotate; an access token minted in the same second as the old one may
        // read the same, so the refresh token tells whether the session was renewed.
        const QString oldRefresh = stored.value("refresh_token").toString();
        // Five seconds in the past, in seconds since the epoch: at 1000 the file says 995. The
        // access token itself is left alone, so it is the stored time that makes the client renew
        // the session.
        stored.insert("expires_at", double(QDateTime::currentSecsSinceEpoch() - 5));
        // Truncating matters when the new text is shorter than the old, as leftover bytes at the
        // end would spoil the JSON.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(stored).toJson());
        f.close();
        auto third = makeClient(sessionDir);
        // No refresh is asked for here. An ordinary query must come back with its row, and by then
        // the session must have been renewed.
        const QJsonValue again = await(third->from("memberships").select("role").eq("organization_id", orgId).single().execute());
        QCOMPARE(again.toObject().value("role").toString(), QStringLiteral("admin"));
        QVERIFY(third->auth().currentSession()->refreshToken != oldRefresh);
        QCOMPARE(third->auth().currentState().event, AuthChangeEvent::TokenRefreshed);
    }

    void restBuilderOnRealTables()
    {
        auto c = newUser("rest");
        // The comma, parentheses and quotes have meaning in PostgREST's query syntax. As part of a
        // name they must come back unchanged.
        const QString orgId = createOrganization(*c, "Acme, (North) \"Yard\"");
        QVERIFY(!orgId.isEmpty());

        // There is no filter, yet one row is expected: a fresh user sees only the membership that
        // came with the new organization. The bracketed part of the select brings the organization
        // along as a nested object.
        const QJsonValue memberships = await(c->from("memberships").select("id, role, organization_id, organizations(name)").execute());
        QCOMPARE(memberships.toArray().size(), 1);
        const QJsonObject m = memberships.toArray()[0].toObject();
        QCOMPARE(m.value("role").toString(), QStringLiteral("admin"));
        QCOMPARE(m.value("organizations").toObject().value("name").toString(), QStringLiteral("Acme, (North) \"Yard\""));

        // The select makes the insert return the stored row, and single() gives it as an object in
        // place of an array of one.
        const QJsonObject folder = await(c->from("folders").insert(QJsonObject{{"organization_id", orgId}, {"name", "Shelf A"}}).select().single().execute()).toObject();
        QCOMPARE(folder.value("name").toString(), QStringLiteral("Shelf A"));
        const QString folderId = folder.value("id").toString();

        // Names and SKUs as users type them.
        const QStringList names{"Bolt M4, zinc (50 pcs)", "Nut \"hex\" 5.5", "Washer\\flat", "Plain screw", "No SKU item"};
        // Matched to the names by position. The empty last entry is stored as null, which the
        // sorting check below relies on.
        const QStringList skus{"B-M4,50", "N.5\"5", "W\\F", "(S)", QString()};
        QJsonArray rows;
        for (int i = 0; i < names.size(); ++i) {
            // min_quantity equals the row's index and so serves as a known sort key. Rows 0 and 1
            // go into the folder and the others stay loose; the expected lists further down are
            // worked out from this.
            QJsonObject row{{"organization_id", orgId}, {"name", names[i]}, {"min_quantity", i}};
            // The null is written out and the key not left off, because PostgREST wants the same
            // keys in each object of a bulk insert.
            row.insert("sku", skus[i].isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(skus[i]));
            row.insert("folder_id", i < 2 ? QJsonValue(folderId) : QJsonValue(QJsonValue::Null));
            rows.append(row);
        }
        const QJsonArray inserted = await(c->from("items").insert(rows).select("id,name,sku").execute()).toArray();
        QCOMPARE(inserted.size(), names.size());

        // Keeps the order of the rows, so comparing with a list checks the sorting as well as the
        // matches.
        auto namesOf = [](const QJsonValue &v) {
            QStringList out;
            for (const QJsonValue &r : v.toArray())
                out << r.toObject().value("name").toString();
            return out;
        };

        // or + ilike with the user's own text, commas, quotes and parentheses included.
        for (int i = 0; i < 3; ++i) {
            // Ten characters from the third on, so each term has an awkward character in it: the
            // first is "lt M4, zin", with a comma. The asterisks are added after escaping, so they
            // stay wildcards while the user's text is matched literally.
            const QString term = Filter::escapeLike(names[i].mid(2, 10));
            const QJsonValue found = await(c->from("items").select("name").eq("organization_id", orgId)
                                               .or_({Filter::ilike("name", "*" + term + "*"), Filter::ilike("sku", "*" + term + "*")})
                                               .execute());
            QVERIFY2(namesOf(found) == QStringList{names[i]}, qPrintable(term + " -> " + namesOf(found).join('|')));
        }
        // "nope" matches nothing and must not disturb the others. The SKUs hold a comma, a quote
        // and a backslash, each of which would break the list if it were not quoted.
        const QJsonValue bySku = await(c->from("items").select("name").in("sku", QStringList{skus[0], skus[1], skus[2], "nope"})
                                           .order("name").execute());
        QCOMPARE(namesOf(bySku), (QStringList{names[0], names[1], names[2]}));
        const QJsonValue exact = await(c->from("items").select("name").eq("sku", skus[1]).execute());
        QCOMPARE(namesOf(exact), QStringList{names[1]});

        // Descending with nulls last: the item without SKU comes last.
        const QJsonValue ordered = await(c->from("items").select("name,sku").eq("organization_id", orgId)
                                             .order("sku", Order::Descending, Nulls::Last).execute());
        // PostgreSQL puts nulls first in a descending sort unless told otherwise, so this fails if
        // the nulls option is lost on the way.
        QCOMPARE(namesOf(ordered).last(), QStringLiteral("No SKU item"));
        QCOMPARE(namesOf(ordered).size(), 5);
        const QJsonValue page = await(c->from("items").select("name").eq("organization_id", orgId)
                                          .order("min_quantity", Order::Descending).range(1, 2).execute());
        // Both ends of the range count, starting from zero. Sorted downwards the rows are 4, 3, 2,
        // 1, 0, and positions 1 to 2 hold rows 3 and 2.
        QCOMPARE(namesOf(page), (QStringList{names[3], names[2]}));
        const QJsonValue limited = await(c->from("items").select("name").order("min_quantity").limit(2).execute());
        QCOMPARE(namesOf(limited), (QStringList{names[0], names[1]}));

        const QJsonValue loose = await(c->from("items").select("name").eq("organization_id", orgId).isNull("folder_id").order("min_quantity").execute());
        QCOMPARE(namesOf(loose), (QStringList{names[2], names[3], names[4]}));
        const QJsonValue filed = await(c->from("items").select("name").notNull("folder_id").neq("min_quantity", 0).execute());
        // The folder condition leaves rows 0 and 1, and the second condition takes away row 0.
        // Both filters must apply together to leave just one name.
        QCOMPARE(namesOf(filed), QStringList{names[1]});

        // An item points to at most one folder, so the embedded folder is an object and not an
        // array.
        const QJsonValue embedded = await(c->from("items").select("name, folders(name)").eq("sku", skus[0]).single().execute());
        QCOMPARE(embedded.toObject().value("folders").toObject().value("name").toString(), QStringLiteral("Shelf A"));

        // No match is a null for maybeSingle() but an error for single(). More than one match is
        // an error for maybeSingle() too, as the five rows of this organization show.
        QVERIFY(await(c->from("items").select("id").eq("sku", "absent").maybeSingle().execute()).isNull());
        const BackendError none = awaitError<BackendError>(c->from("items").select("id").eq("sku", "absent").single().execute());
        QCOMPARE(none.code(), QStringLiteral("PGRST116"));
        QCOMPARE(none.status(), 406);
        const BackendError many = awaitError<BackendError>(c->from("items").select("id").eq("organization_id", orgId).maybeSingle().execute());
        QCOMPARE(many.code(), QStringLiteral("PGRST116"));

        const QJsonObject updated = await(c->from("folders").update(QJsonObject{{"name", "Shelf B"}}).eq("id", folderId).select("id,name").single().execute()).toObject();
        QCOMPARE(updated.value("name").toString(), QStringLiteral("Shelf B"));

        // Upsert on a conflict column inserts once, then merges into that row.
        const QString userId = c->auth().currentUser()->id;
        for (const bool enabled : {true, false}) {
            // The first pass inserts and the second changes the same row to false. The frequency
            // is never sent: it comes from the column's default and must outlive the merge.
            const QJsonObject pref = await(c->from("notification_preferences")
                                               .upsert(QJsonObject{{"user_id", userId}, {"job_closed_enabled", enabled}}, "user_id")
                                               .select("user_id,job_closed_enabled,low_stock_frequency").single().execute()).toObject();
            QCOMPARE(pref.value("job_closed_enabled").toBool(), enabled);
            QCOMPARE(pref.value("low_stock_frequency").toString(), QStringLiteral("weekly"));
        }
        // One row after two upserts: the second did not add another.
        QCOMPARE(await(c->from("notification_preferences").select("user_id").execute()).toArray().size(), 1);

        const QJsonValue counted = await(c->from("items").select("id").eq("organization_id", orgId).limit(1).count().executeWithCount()).count.has_value();
        QVERIFY(counted.toBool());

        // Two items are still filed in this folder, and the delete is expected to go through all
        // the same. Selecting the id makes it return the removed rows, so a delete that matched
        // nothing would show as an empty array.
        const QJsonValue deleted = await(c->from("folders").remove().eq("id", folderId).select("id").execute());
        QCOMPARE(deleted.toArray().size(), 1);
        QVERIFY(await(c->from("folders").select("id").eq("id", folderId).execute()).toArray().isEmpty());
    }

    void backendErrors_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("status");
        // A list, because a missing table can be reported by PostgREST itself (PGRST205) or by
        // PostgreSQL (42P01).
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<QString>("textContains");
        QTest::newRow("missing procedure") << "rpc" << 404 << QStringList{"PGRST202"} << "Could not find the function";
        QTest::newRow("missing table") << "table" << 404 << QStringList{"PGRST205", "42P01"} << "itemz";
        // The procedure exists and is reached; it raises this error itself, on a name made only of
        // spaces.
        QTest::newRow("raised by a procedure") << "raise" << 400 << QStringList{"P0001"} << "invalid_name";
        QTest::newRow("unknown column") << "column" << 400 << QStringList{"42703"} << "nosuchcol";
    }
    void backendErrors()
    {
        QFETCH(QString, kind);
        QFETCH(int, status);
        QFETCH(QStringList, codes);
        QFETCH(QString, textContains);
        auto c = newUser("err");
        // A blank value for the branches below to assign to. Its status 0 matches no row of the
        // table, so it cannot pass for a real error.
        BackendError e("", "", "", "", 0);
        if (kind == "rpc")
            e = awaitError<BackendError>(c->rpc("no_such_function", QJsonObject{{"p_x", 1}}).execute());
        else if (kind == "table")
            e = awaitError<BackendError>(c->from("itemz").select("id").execute());
        else if (kind == "raise")
            e = awaitError<BackendError>(c->rpc("create_organization", QJsonObject{{"p_name", "  "}}).execute());
        else
            e = awaitError<BackendError>(c->from("items").select("nosuchcol").execute());
        QCOMPARE(e.status(), status);
        QVERIFY2(codes.contains(e.code()), qPrintable(e.toString()));
        QVERIFY2(e.toString().contains(textContains), qPrintable(e.toString()));
        // The code has to be in the text too, so that a logged error can be looked up by it.
        QVERIFY(e.toString().contains(e.code()));
    }

    void requestsCanBeRecordedAgainstTheServer()
    {
        // With nothing queued, the recorder passes each request on to the real transport and keeps
        // a copy, so the server's answers are real.
        auto rec = std::make_shared<RecordingTransport>(std::make_shared<HttpTransport>());
        auto c = makeClient({}, rec);
        const QString email = uniqueEmail("rec");
        await(c->auth().signUp(email, kPassword));
        if (!c->auth().currentSession())
            await(c->auth().signInWithPassword(email, kPassword));
        const QString orgId = createOrganization(*c, "Recorded");
        QVERIFY(!orgId.isEmpty());
        // Creating the organization was the last call, so this is its request.
        const Request &r = rec->last();
        QCOMPARE(r.path(), QStringLiteral("/rest/v1/rpc/create_organization"));
        // Once signed in, the client must send the user's own token here and not the public key.
        QCOMPARE(r.header("Authorization"), "Bearer " + c->auth().currentSession()->accessToken.toUtf8());
    }

    // A transient answer (the transaction rolled back, or the server away for a moment) is
    // sent again for reads and request-id procedure calls, never for a plain insert; once the
    // retries are spent the last answer is the failure.
    void transientAnswersRetried_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("retryAfter");
        // How many scripted failures wait in front of the server. One failure and then a real
        // answer makes two sends; a call that is not repeated stops at one.
        QTest::addColumn<int>("cannedAnswers");
        QTest::addColumn<int>("expectedSends");
        QTest::addColumn<QString>("failureCode"); // empty: the call succeeds
        const QByteArray deadlock = R"({"code":"40P01","message":"deadlock detected","details":"Process 1876 waits","hint":null})";
        const QByteArray serialization = R"({"code":"40001","message":"could not serialize access","details":null,"hint":null})";
        const QByteArray away = R"({"code":"PGRST001","message":"Database client error. Retrying the connection."})";
        QTest::newRow("read after a deadlock") << "read" << 500 << deadlock << QByteArray() << 1 << 2 << "";
        // A Retry-After of 0 asks for no delay, which keeps the test quick. Two refusals and the
        // real answer make three sends.
        QTest::newRow("read after 503 with Retry-After") << "read" << 503 << away << QByteArray("0") << 2 << 3 << "";
        QTest::newRow("request-id call after a serialization failure") << "adjust" << 500 << serialization << QByteArray() << 1 << 2 << "";
        // The same deadlock answer leads to a second send for a read. Here the kind of call
        // forbids it, since a repeated insert could add the row twice.
        QTest::newRow("plain insert is sent once") << "insert" << 500 << deadlock << QByteArray() << 1 << 1 << "40P01";
        // The first send and three retries use up the four scripted answers, so the call fails
        // without having reached the server.
        QTest::newRow("retries spent") << "read" << 503 << away << QByteArray("0") << 4 << 4 << "PGRST001";
        QTest::newRow("a final failure is not retried") << "read" << 400 << QByteArray(R"({"code":"P0001","message":"forbidden"})") << QByteArray() << 1 << 1 << "P0001";
    }
    void transientAnswersRetried()
    {
        QFETCH(QString, call);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, retryAfter);
        QFETCH(int, cannedAnswers);
        QFETCH(int, expectedSends);
        QFETCH(QString, failureCode);

        // Nothing is queued during the set-up, so the user, organization and item below are really
        // created on the server.
        auto rec = std::make_shared<RecordingTransport>(std::make_shared<HttpTransport>());
        auto c = makeClient({}, rec);
        const QString email = uniqueEmail("retry");
        await(c->auth().signUp(email, kPassword));
        if (!c->auth().currentSession())
            await(c->auth().signInWithPassword(email, kPassword));
        const QString orgId = createOrganization(*c, "Retry");
        const QString itemId = await(c->from("items").insert(QJsonObject{{"organization_id", orgId}, {"name", "Claw Hammer"}})
                                         .select("id").single().execute()).toObject().value("id").toString();
        QVERIFY(!itemId.isEmpty());

        HeaderList headers;
        if (!retryAfter.isEmpty())
            headers.append({"Retry-After", retryAfter});
        // Queued only now: any earlier and the set-up calls would have taken these answers.
        for (int i = 0; i < cannedAnswers; ++i)
            rec->enqueue(status, body, headers);
        // Forgets the set-up's requests so that the count below covers the tested call alone. The
        // answers just queued have to survive this.
        rec->clear();

        // Held in an optional because each branch builds a different query, and it is sent only
        // further down.
        std::optional<QueryBuilder> q;
        if (call == "read")
            q.emplace(c->from("items").select("id,quantity").eq("id", itemId));
        else if (call == "adjust")
            q.emplace(c->rpc("adjust_item_quantity", QJsonObject{{"p_item_id", itemId}, {"p_delta", 3},
                                                                 {"p_client_request_id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                                                 {"p_note", QJsonValue::Null}}));
        else
            q.emplace(c->from("items").insert(QJsonObject{{"organization_id", orgId}, {"name", "Nails"}}));
        if (failureCode.isEmpty()) {
            await(q->execute());
        } else {
            const BackendError e = awaitError<BackendError>(q->execute());
            QCOMPARE(e.code(), failureCode);
        }
        QCOMPARE(rec->requests().size(), expectedSends);
        // A repeat must be the same request byte for byte. For the adjustment that includes its
        // request id, by which the server can tell a repeat from a second adjustment.
        for (const Request &r : rec->requests())
            QCOMPARE(r.body, rec->requests().first().body);

        // The item holds exactly what one successful adjustment gave it.
        const QJsonArray rows = await(c->from("items").select("quantity").eq("id", itemId).execute()).toArray();
        // A new item starts at 0, so one adjustment by 3 gives 3 and a doubled one would give 6.
        // The other calls leave this item alone.
        QCOMPARE(rows.at(0).toObject().value("quantity").toInt(), call == "adjust" ? 3 : 0);
    }

    void recoveryLinkSignsInForPasswordRecovery()
    {
        const QString outbox = env.value("OUTBOX_DIR");
        if (outbox.isEmpty())
            QSKIP("the stack gives no outbox folder");
        // Only the address outlives the block below. The client that asks for the reset is a new
        // one that has never been signed in, like a user who has forgotten the password.
        QString email;
        {
            auto owner = newUser("recover", &email);
            await(owner->auth().signOut());
        }
        auto c = makeClient();
        await(c->auth().resetPasswordForEmail(email, "corvane://reset"));

        // The mail lands in the local outbox; its link is the one a user clicks.
        QString link;
        // The whole expression runs again on each poll: it searches the folder afresh and gives an
        // empty string until the mail is there, for up to 15 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!(link = [&] {
            QDirIterator it(outbox, {"*.eml"}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile f(it.next());
                if (!f.open(QIODevice::ReadOnly))
                    continue;
                const QString text = QString::fromUtf8(f.readAll());
                // The folder can hold mails for other users or of other kinds, so both the address
                // and the recovery type must match.
                if (!text.contains(email, Qt::CaseInsensitive) || !text.contains("type=recovery"))
                    continue;
                const auto m = QRegularExpression(R"(https?://\S+/auth/v1/verify\?\S+)").match(text);
                if (m.hasMatch())
                    return m.captured(0);
            }
            return QString();
        }()).isEmpty(), 15000);

        HttpTransport http;
        Request open;
        open.url = QUrl(link);
        // The transport does not follow redirects, which is what lets the test read the target: it
        // has the app's own scheme and could not be fetched over HTTP.
        const Response redirect = await(http.send(open));
        QCOMPARE(redirect.status, 303);
        const QUrl target(QString::fromUtf8(redirect.header("Location")));
        // A failure prints only the scheme, as the rest of this address is what setSessionFromUrl
        // turns into a session.
        QVERIFY2(target.toString().startsWith("corvane://reset"), qPrintable(target.scheme()));

        QStringList events;
        c->auth().onAuthStateChange(this, [&](const AuthState &s) { events << authEventName(s.event); });
        const Session s = await(c->auth().setSessionFromUrl(target));
        QCOMPARE(s.user.email, email.toLower());
        QCOMPARE(events.last(), QStringLiteral("PASSWORD_RECOVERY"));
        // The recovery session is enough to set a new password without giving the old one. Signing
        // out and in again then proves the password itself, apart from that session.
        await(c->auth().updateUser(UserAttributes{{}, QStringLiteral("Recovered-Pass3#"), {}}));
        await(c->auth().signOut());
        await(c->auth().signInWithPassword(email, QStringLiteral("Recovered-Pass3#")));

        // The same link cannot be used twice.
        const Response again = await(http.send(open));
        // A used link is still answered with a Location, but setSessionFromUrl must now throw and
        // not sign anyone in.
        const AuthError e = awaitError<AuthError>(c->auth().setSessionFromUrl(QUrl(QString::fromUtf8(again.header("Location")))));
        QVERIFY(!e.message().isEmpty());
    }

    void storageRoundTrip()
    {
        if (serviceMissing("/storage/v1/object/sign/item-images/x"))
            QSKIP("the server does not serve storage yet");
        auto c = newUser("storage");
        const QString orgId = createOrganization(*c, "Pictures");
        // The first folder of the path is the organization's id, and access depends on it: the
        // same user is refused under a random id at the end of the test.
        const QString path = orgId + "/items/" + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".jpg";
        // The length is given because the data contains a zero byte. Taken as a C string it would
        // end after 23 bytes, and the comparison after the download would say nothing about binary
        // content.
        const QByteArray bytes("\xff\xd8\xff\xe0 not really a jpeg \x00\x01", 26);
        auto bucket = c->storage().from("item-images");
        const UploadResult up = await(bucket.upload(path, bytes, FileOptions{"image/jpeg", "3600", true}));
        QCOMPARE(up.path, path);
        const QString url = await(bucket.createSignedUrl(path, 3600));
        QVERIFY(url.startsWith(env.value("SUPABASE_URL") + "/storage/v1/object/sign/item-images/"));
        HttpTransport http;
        Request get;
        get.url = QUrl(url);
        // Sent without any key or token: the signed address alone must open the file.
        const Response got = await(http.send(get));
        QCOMPARE(got.status, 200);
        QCOMPARE(got.body, bytes);
        // One entry for the one file removed. After that no address can be signed for the path,
        // which shows the file is really gone.
        QCOMPARE(await(bucket.remove({path})).size(), 1);
        QVERIFY_THROWS_EXCEPTION(StorageError, await(bucket.createSignedUrl(path, 60)));
        // Another inventory's folder is refused.
        QVERIFY_THROWS_EXCEPTION(StorageError, await(bucket.upload(QUuid::createUuid().toString(QUuid::WithoutBraces) + "/x.jpg", bytes)));
    }

    void functionErrorDecoded()
    {
        // The probe is a bare POST. Anything but the gateway's own 404 counts as served, even an
        // error from the function itself.
        if (serviceMissing("/functions/v1/send-invite"))
            QSKIP("the server does not serve functions yet");
        auto c = newUser("fn");
        // No such invite: the function answers with an error body we can read.
        const FunctionsHttpError e = awaitError<FunctionsHttpError>(c->functions().invoke(
            "send-invite", orderedJsonObject({{"email", "x@example.com"}, {"token", "nope"}, {"role", "staff"}, {"org_name", "Inventory"}, {"invite_id", QUuid::createUuid().toString(QUuid::WithoutBraces)}})));
        // The exact status is left open; what matters is that the failure arrives as this error
        // type with its status, reason and body still readable.
        QVERIFY(e.status() >= 400);
        QVERIFY(!e.reasonPhrase().isEmpty());
        // The body may have been decoded as a JSON object or kept as text. If it is neither, the
        // raw bytes are printed.
        QVERIFY2(e.body().isObject() || e.body().isString(), e.rawBody().constData());
    }

    void realtimeChangeAndReconnect()
    {
        if (serviceMissing("/realtime/v1/websocket"))
            QSKIP("the server does not serve realtime yet");
        auto c = newUser("rt");
        const QString orgId = createOrganization(*c, "Live");
        RealtimeChannel *ch = c->channel("org-sync-" + orgId);
        QList<PostgresChange> changes;
        // The handlers are set before subscribing, so the join already covers the three tables.
        // The filter limits each to rows of this organization, and they write to the same list.
        for (const QString table : {"items", "quantity_events", "folders"})
            ch->onPostgresChanges({"*", "public", table, "organization_id=eq." + orgId}, [&](const PostgresChange &pc) { changes << pc; });
        await(ch->subscribe(std::chrono::seconds(10)));
        QCOMPARE(ch->state(), RealtimeChannel::State::Joined);

        await(c->from("folders").insert(QJsonObject{{"organization_id", orgId}, {"name", "Live 1"}}).execute());
        // The change comes over the socket, apart from the insert's own reply, and may arrive
        // later, so the test polls for up to 10 seconds while events are handled.
        QTRY_VERIFY_WITH_TIMEOUT(!changes.isEmpty(), 10000);
        QCOMPARE(changes.last().table, QStringLiteral("folders"));
        QCOMPARE(changes.last().eventType, QStringLiteral("INSERT"));
        QCOMPARE(changes.last().newRecord.value("name").toString(), QStringLiteral("Live 1"));

        // A dropped connection comes back and the channel is joined again.
        c->realtime().reconnect();
        QTRY_COMPARE_WITH_TIMEOUT(ch->state(), RealtimeChannel::State::Joined, 15000);
        // Without this the first folder's change would satisfy the wait below at once, and nothing
        // would be shown about the channel after the reconnect.
        changes.clear();
        await(c->from("folders").insert(QJsonObject{{"organization_id", orgId}, {"name", "Live 2"}}).execute());
        QTRY_VERIFY_WITH_TIMEOUT(!changes.isEmpty(), 10000);
        QCOMPARE(changes.last().newRecord.value("name").toString(), QStringLiteral("Live 2"));

        // Another user's inventory never reaches this channel.
        auto stranger = newUser("rt2");
        const QString otherOrg = createOrganization(*stranger, "Other");
        // Emptied just before the other user's insert, so that any entry found afterwards is one
        // that should not have come.
        changes.clear();
        await(stranger->from("folders").insert(QJsonObject{{"organization_id", otherOrg}, {"name", "Secret"}}).execute());
        // Something that must not happen cannot be polled for, so the test waits a fixed 1.5
        // seconds with the event loop running, long enough for a stray change to show up.
        QTest::qWait(1500);
        QVERIFY(changes.isEmpty());

        // The channel pointer is not used after this; the client's list of channels must be empty
        // once the removal is done.
        await(c->removeChannel(ch));
        QVERIFY(c->realtime().channels().isEmpty());
    }
};

// Runs the tests under a QCoreApplication, which needs no display but has the event loop that
// await and the polling checks depend on. The include after it is needed because a class with
// Q_OBJECT is declared in a source file.
QTEST_GUILESS_MAIN(LiveTest)
#include "tst_live.moc"
