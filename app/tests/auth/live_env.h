#pragma once

// The local stack for live tests: its env file, a backend client with a private session
// folder, and the application's state container.

#include "core/config.h"
#include "core/state/container.h"
#include "core/supabase_client.h"

#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include <memory>

namespace corvane::test {

inline QHash<QString, QString> stackEnv() {
    const QString path = qEnvironmentVariable("CORVANE_TEST_ENV");
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
        return {};
    return AppConfig::parseEnv(f.readAll());
}

inline QString uniqueEmail(const QString& tag) {
    return QStringLiteral("%1-%2@example.com").arg(tag, QUuid::createUuid().toString(QUuid::Id128).left(12));
}

// A fresh client (no kept session) and container, installed for one test.
class LiveApp {
public:
    explicit LiveApp(const QHash<QString, QString>& env) {
        supa::ClientOptions o;
        o.sessionDir = dir_.filePath(QStringLiteral("session"));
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
