#pragma once

// The one backend client of the process, created at start-up and reached through
// `supabase()`.

#include <supa/client.h>

#include <QString>

namespace corvane {

// Creates the client; a second call replaces it (tests only, with their own session folder).
void initializeSupabase(const QString& url, const QString& anonKey, supa::ClientOptions options = {});
bool isSupabaseInitialized();
// The client; fails loudly when start-up has not created it.
supa::Client& supabase();
// Drops the client (tests).
void resetSupabase();

}  // namespace corvane
