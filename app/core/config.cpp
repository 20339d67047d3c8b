/*
 * Turns an env file under an asset folder into the backend settings and checks the form of the
 * address. load tries one file and then another, parseEnv makes a key/value hash of the text, and
 * the constructor trims the two required values. A failed load raises no error and leaves the
 * values empty, so isComplete and urlProblem have to be asked before the values are used.
 */
#include "core/config.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QUrl>

namespace corvane {

namespace {

// Reads one env asset; an absent, unreadable or blank file counts as a failed load.
bool loadEnvFile(const QString& path, QHash<QString, QString>& out) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // readAll reports no failure of its own, hence the look at error() after it. `out` stays
    // untouched when the load fails.
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError || text.trimmed().isEmpty())
        return false;
    out = AppConfig::parseEnv(text);
    return true;
}

// Env files are often written shell-style, KEY="value" or KEY='value': one pair of matching
// quotes around the whole value is not part of it.
QString unquoted(const QString& value) {
    // A lone quote would match itself as both ends, so it is left as it stands.
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

}  // namespace

AppConfig::AppConfig(QString supabaseUrl, QString supabaseAnonKey)
    : url_(supabaseUrl.trimmed()), anonKey_(supabaseAnonKey.trimmed()) {}

QHash<QString, QString> AppConfig::parseEnv(const QByteArray& text) {
    QHash<QString, QString> values;
    const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // The first equals sign ends the key, so A=b=c gives b=c for A; a line such as =x has no
        // key and is skipped.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        if (key.isEmpty())
            continue;
        // insert replaces, so the last of two lines with the same key counts.
        values.insert(key, unquoted(line.mid(eq + 1).trimmed()));
    }
    return values;
}

AppConfig AppConfig::load(const QString& assetRoot) {
    const QDir root(assetRoot);
    QHash<QString, QString> values;
    if (!loadEnvFile(root.filePath(QStringLiteral("assets/env")), values))
        loadEnvFile(root.filePath(QStringLiteral(".env")), values);
    AppConfig config(values.value(QStringLiteral("SUPABASE_URL")), values.value(QStringLiteral("SUPABASE_ANON_KEY")));
    config.productLookupOffUrl_ = values.value(QStringLiteral("PRODUCT_LOOKUP_OFF_URL"));
    config.productLookupUpcUrl_ = values.value(QStringLiteral("PRODUCT_LOOKUP_UPC_URL"));
    return config;
}

QString AppConfig::defaultAssetRoot() {
    return QCoreApplication::applicationDirPath();
}

QString AppConfig::urlProblem() const {
    // StrictMode refuses bad characters instead of repairing them. localhost:54321 fails as well,
    // because localhost is read as the scheme.
    const QUrl url(url_, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.isRelative() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.host().isEmpty()) {
        return QStringLiteral("SUPABASE_URL is malformed: %1\nIt must be an absolute http(s) address, for example "
                              "http://127.0.0.1:54321.")
            .arg(url_);
    }
    return {};
}

}  // namespace corvane
