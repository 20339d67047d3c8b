#pragma once

// The local stack for live tests: its env file, a backend client with a private session
// folder, and the application's state container.

#include "core/config.h"
#include "core/state/container.h"
#include "core/supabase_client.h"
#include "data/offline/offline_queue.h"
#include "wait.h"

#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <memory>
#include <optional>

namespace corvane::test {

inline QHash<QString, QString> stackEnv() {
    const QString path = qEnvironmentVariable("CORVANE_TEST_ENV");
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
        return {};
    return AppConfig::parseEnv(f.readAll());
}

// In a test function (usually initTestCase): loads the local stack's env into `env`. Without a
// stack the test fails under `make test` (which starts one and says so through
// CORVANE_REQUIRE_STACK) and is skipped when a suite is run by hand.
#define CORVANE_REQUIRE_STACK(env)                                                               \
    do {                                                                                         \
        (env) = corvane::test::stackEnv();                                                       \
        if ((env).value(QStringLiteral("SUPABASE_URL")).isEmpty()) {                             \
            if (qEnvironmentVariableIsSet("CORVANE_REQUIRE_STACK"))                              \
                QFAIL("the local stack is missing: CORVANE_TEST_ENV names no env file");         \
            QSKIP("no local stack (CORVANE_TEST_ENV)");                                          \
        }                                                                                        \
    } while (false)

inline QString uniqueEmail(const QString& tag) {
    return QStringLiteral("%1-%2@example.com").arg(tag, QUuid::createUuid().toString(QUuid::Id128).left(12));
}

// Runs a live test body, turning an escaped exception into a failure that names it.
template <typename Fn>
void guarded(Fn fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        QFAIL(e.what());
    }
}

// Signs a new user up on `client` and makes sure it is signed in (a stack that asks for
// confirmation first answers the sign-up without a session).
inline void signUpAndSignIn(supa::Client& client, const QString& email, const QString& password,
                            std::optional<QJsonObject> metadata = std::nullopt) {
    const auto r = wait(client.auth().signUp(email, password, std::move(metadata)));
    if (!r.session)
        wait(client.auth().signInWithPassword(email, password));
}

// A new user on a client of its own (no kept session), signed in.
inline std::unique_ptr<supa::Client> signedUpClient(const QHash<QString, QString>& env, const QString& email,
                                                   const QString& password,
                                                   std::optional<QJsonObject> metadata = std::nullopt) {
    supa::ClientOptions o;
    o.persistSession = false;
    auto client = std::make_unique<supa::Client>(QUrl(env.value(QStringLiteral("SUPABASE_URL"))),
                                                 env.value(QStringLiteral("SUPABASE_ANON_KEY")), o);
    signUpAndSignIn(*client, email, password, std::move(metadata));
    return client;
}

// A fresh client (no kept session) and container, installed for one test.
class LiveApp {
public:
    // `transport`: where requests go (a RecordingTransport over HTTP counts them); HTTP when empty.
    explicit LiveApp(const QHash<QString, QString>& env, std::shared_ptr<supa::Transport> transport = {}) {
        supa::ClientOptions o;
        o.sessionDir = dir_.filePath(QStringLiteral("session"));
        o.transport = std::move(transport);
        // Changes kept while the server is away go to the test's folder, not the user's.
        setOfflineQueueFolder(dir_.filePath(QStringLiteral("offline")));
        initializeSupabase(env.value(QStringLiteral("SUPABASE_URL")), env.value(QStringLiteral("SUPABASE_ANON_KEY")), o);
        container_ = std::make_unique<state::Container>();
        state::Container::setGlobal(container_.get());
    }
    ~LiveApp() {
        state::Container::setGlobal(nullptr);
        container_.reset();
        resetSupabase();
    }
    state::Container& container() { return *container_; }

private:
    QTemporaryDir dir_;
    std::unique_ptr<state::Container> container_;
};

// The newest link of the given type in a mail to `email` in the outbox, or empty.
inline QString mailedLink(const QString& outbox, const QString& email, const QString& type) {
    QString found;
    QDateTime newest;
    QDirIterator it(outbox, {QStringLiteral("*.eml")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(f.readAll());
        if (!text.contains(email, Qt::CaseInsensitive) || !text.contains(QStringLiteral("type=") + type))
            continue;
        const auto m = QRegularExpression(QStringLiteral(R"(https?://\S+/auth/v1/verify\?\S+)")).match(text);
        const QDateTime when = it.fileInfo().lastModified();
        if (m.hasMatch() && (newest.isNull() || when >= newest)) {
            newest = when;
            found = m.captured(0);
        }
    }
    return found;
}

}  // namespace corvane::test
