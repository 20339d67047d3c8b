#pragma once

#include <QHash>
#include <QString>

namespace corvane {

// The backend address and public key, read once at start-up from the packaged env file.
class AppConfig {
public:
    AppConfig() = default;
    AppConfig(QString supabaseUrl, QString supabaseAnonKey);

    // Loads "assets/env" under `assetRoot` (the executable's folder); when that file is
    // missing, empty or unreadable, ".env" there instead; when both fail, no values.
    static AppConfig load(const QString& assetRoot);
    // The root the packaged assets live under: the folder of the running executable.
    static QString defaultAssetRoot();

    // KEY=VALUE lines; surrounding white space of keys and values trimmed, then one pair of
    // matching quotes (single or double) around a value. Lines without '=' and lines starting
    // with '#' are skipped.
    static QHash<QString, QString> parseEnv(const QByteArray& text);

    const QString& supabaseUrl() const { return url_; }
    const QString& supabaseAnonKey() const { return anonKey_; }
    // Optional product look-up addresses (PRODUCT_LOOKUP_OFF_URL, PRODUCT_LOOKUP_UPC_URL) as
    // written; blank means the public service, "off" none.
    const QString& productLookupOffUrl() const { return productLookupOffUrl_; }
    const QString& productLookupUpcUrl() const { return productLookupUpcUrl_; }

    // Both values present (white space alone counts as missing).
    bool isComplete() const { return !url_.isEmpty() && !anonKey_.isEmpty(); }
    // Why a present address cannot be used (naming it as malformed), or "" when it is an
    // absolute http(s) URL.
    QString urlProblem() const;

private:
    QString url_;
    QString anonKey_;
    QString productLookupOffUrl_;
    QString productLookupUpcUrl_;
};

}  // namespace corvane
