/*
 * Signs people up, puts them into inventories and counts what the application sent and the server
 * mailed, for tests in which several users act at once. A test builds a TeamFixture, calls
 * signUpApp, and then appInventory or select, which need a signed-in user. Other people act
 * through the supa::Client they own, and a null client pointer means the application's.
 * SecondServer returns an env() that a TeamFixture can be built from, so the same flows run
 * against a server with other flags.
 */
#pragma once
// The team on the local stack: the application's user (on the application's client, whose
// requests a recorder sees and can fail on purpose) and other users on clients of their own.
// Fake UI services and a private preferences file are installed for the fixture's lifetime.

#include "core/preferences.h"
#include "fake_services.h"
#include "data/auth/auth_provider.h"
#include "data/members/members_repository.h"
#include "data/orgs/org_flows.h"
#include "data/orgs/org_provider.h"
#include "live_env.h"
#include "wait.h"

#include <supa/transport.h>

#include <QDirIterator>
#include <QJsonDocument>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace corvane::test {

inline const QString kTeamPassword = QStringLiteral("Corvane-Team-Test1!");

// A second corvane-server on the stack's database with its own data folder, keys and flags
// (a server whose mail is off), for as long as it exists.
class SecondServer {
public:
    SecondServer(const QHash<QString, QString>& stack, const QStringList& flags) {
        // Listening without a port number makes the system pick a free one. The probe is closed
        // again so that the server can bind to it.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        port_ = probe.serverPort();
        probe.close();
        QStringList args{QStringLiteral("--data"), dir_.path(), QStringLiteral("--port"), QString::number(port_),
                         QStringLiteral("--database-url"), stack.value(QStringLiteral("DATABASE_URL")),
                         QStringLiteral("--quiet"), QStringLiteral("--workers"), QStringLiteral("2")};
        args << flags;
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(CORVANE_SERVER_BINARY), args);
        QFile secrets(dir_.filePath(QStringLiteral("secrets.json")));
        // The key can be read once secrets.json is there and the port answers. After 30 s the
        // constructor goes on without reporting anything, so the caller has to check healthy().
        QTest::qWaitFor([&] { return secrets.exists() && healthy(); }, 30000);
        if (secrets.open(QIODevice::ReadOnly))
            anon_ = QJsonDocument::fromJson(secrets.readAll()).object().value(QStringLiteral("anon_key")).toString();
    }
    ~SecondServer() {
        process_.terminate();
        if (!process_.waitForFinished(10000))
            process_.kill();
    }
    // The process state comes first, so another program answering on the port does not count. The
    // rest is a bare connection attempt of at most 200 ms; no request is sent.
    bool healthy() {
        if (process_.state() != QProcess::Running)
            return false;
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port_);
        return socket.waitForConnected(200);
    }
    // Holds the address and the key, not OUTBOX_DIR, which mailsTo reads.
    QHash<QString, QString> env() const {
        return {{QStringLiteral("SUPABASE_URL"), QStringLiteral("http://127.0.0.1:%1").arg(port_)},
                {QStringLiteral("SUPABASE_ANON_KEY"), anon_}};
    }

private:
    // Declared before process_ and therefore destroyed after it: the data folder outlives the
    // server that writes to it.
    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
    QString anon_;
};

struct OtherUser {
    std::unique_ptr<supa::Client> client;
    QString email;
    QString userId;
};

struct TeamFixture {
    QHash<QString, QString> env;
    QTemporaryDir prefsDir;
    std::unique_ptr<FakeUiServices> ui;
    std::shared_ptr<supa::RecordingTransport> recorder;
    std::unique_ptr<LiveApp> live;
    state::Subscription keepMemberships;

    explicit TeamFixture(const QHash<QString, QString>& stack) : env(stack) {
        setPreferencesFile(prefsDir.filePath(QStringLiteral("prefs.ini")));
        ui = std::make_unique<FakeUiServices>();
        // The recorder wraps the real transport, so requests reach the server unless a test has
        // queued an answer or an error.
        recorder = std::make_shared<supa::RecordingTransport>(std::make_shared<supa::HttpTransport>());
        live = std::make_unique<LiveApp>(env, recorder);
    }
    ~TeamFixture() {
        // The subscription belongs to the container inside live, so it is dropped before live is.
        keepMemberships.reset();
        live.reset();
        ui.reset();
    }

    state::Container& c() { return live->container(); }

    // Signs the application's user up; returns the e-mail.
    QString signUpApp(const QString& tag, const QString& displayName) {
        const QString email = uniqueEmail(tag);
        wait(c().read(authRepositoryProvider)->signUp(displayName, email, kTeamPassword));
        keepMemberships = c().listen(currentMembershipProvider, [](const std::optional<Membership>&) {});
        return email;
    }
    QString appUserId() { return c().read(currentUserProvider)->id; }

    // This client is built without the recorder, so what the user does is not counted by sent().
    OtherUser other(const QString& tag, const QString& displayName) {
        OtherUser u;
        u.email = uniqueEmail(tag);
        QJsonObject meta;
        meta.insert(QStringLiteral("display_name"), displayName);
        u.client = signedUpClient(env, u.email, kTeamPassword, meta);
        u.userId = u.client->auth().currentUser()->id;
        return u;
    }

    // An inventory of the application's user, selected.
    QString appInventory(const QString& name) {
        const QString org = wait(OrgRepository().createOrganization(name)).value(QStringLiteral("id")).toString();
        select(org);
        return org;
    }
    void select(const QString& org) {
        // The reload comes first so that a newly created or joined inventory is in the list when
        // it is selected.
        wait(reloadMemberships(c()));
        const std::optional<QString> id = org;
        wait(c().notifier(selectedOrgIdProvider).select(id));
    }

    // `member` joins `org` (invited by `admin`, the process's client when null) as `role`.
    static QString join(supa::Client* admin, const QString& org, supa::Client* member, const QString& email,
                        const QString& role = QStringLiteral("staff")) {
        const QString token =
            wait(MembersRepository(admin).createInvite(email, org, role)).value(QStringLiteral("token")).toString();
        wait(MembersRepository(member).acceptInvite(token));
        for (const Membership& m : wait(MembersRepository(admin).listMembers(org)))
            if (m.email().compare(email, Qt::CaseInsensitive) == 0)
                return m.id();
        return {};
    }
    static QString membershipOf(supa::Client* client, const QString& org, const QString& userId) {
        for (const Membership& m : wait(MembersRepository(client).listMembers(org)))
            if (m.userId() == userId)
                return m.id();
        return {};
    }

    // Counts over the fixture's whole life by a part of the path, so tests compare totals: 2 can
    // mean one invite and one re-issue.
    int sent(const QString& fragment) const {
        int n = 0;
        for (const supa::Request& r : recorder->requests())
            n += r.path().contains(fragment) ? 1 : 0;
        return n;
    }

    // Mails in the stack's outbox addressed to `email`.
    int mailsTo(const QString& email) const {
        const QString outbox = env.value(QStringLiteral("OUTBOX_DIR"));
        int n = 0;
        QDirIterator it(outbox, {QStringLiteral("*.eml")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly) && QString::fromUtf8(f.readAll()).contains(email, Qt::CaseInsensitive))
                ++n;
        }
        return n;
    }
};

}  // namespace corvane::test
