#pragma once

// The one backend client of the process, created at start-up and reached through
// `supabase()`. This stand-in only holds the address and the public key.

#include <QString>
#include <QUrl>

namespace corvane {

class SupabaseClient {
public:
    SupabaseClient(QUrl url, QString anonKey) : url_(std::move(url)), anonKey_(std::move(anonKey)) {}
    const QUrl& url() const { return url_; }
    const QString& anonKey() const { return anonKey_; }

private:
    QUrl url_;
    QString anonKey_;
};

// Creates the client; a second call replaces it (tests only).
void initializeSupabase(const QString& url, const QString& anonKey);
bool isSupabaseInitialized();
// The client; fails loudly when start-up has not created it.
SupabaseClient& supabase();

}  // namespace corvane
