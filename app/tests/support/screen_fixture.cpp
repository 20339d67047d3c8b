/*
 * Builds what a screen state needs around it, over a scripted transport or a live stack; both
 * constructors set up the backend client first and then share install().
 */
#include "screen_fixture.h"

#include "core/preferences.h"
#include "core/supabase_client.h"

namespace corvane::test {

ScreenFixture::ScreenFixture() : transport(std::make_shared<ScriptedTransport>()) {
    supa::ClientOptions o;
    o.transport = transport;
    o.persistSession = false;
    o.autoRefreshToken = false;
    initializeSupabase(QStringLiteral("http://127.0.0.1:9"), QStringLiteral("anon-key"), o);
    install();
}

// The parameter hides the member `transport`, which stays null in a live fixture.
ScreenFixture::ScreenFixture(const QHash<QString, QString>& env, std::shared_ptr<supa::Transport> transport) {
    supa::ClientOptions o;
    o.transport = std::move(transport);
    o.sessionDir = dir_.filePath(QStringLiteral("session"));
    initializeSupabase(env.value(QStringLiteral("SUPABASE_URL")), env.value(QStringLiteral("SUPABASE_ANON_KEY")), o);
    install();
}

void ScreenFixture::install() {
    setPreferencesFile(dir_.filePath(QStringLiteral("prefs.ini")));
    ui_ = std::make_unique<FakeUiServices>();
    container_ = std::make_unique<state::Container>();
    state::Container::setGlobal(container_.get());
}

// The global pointer is cleared before its container dies, and the backend client goes last.
ScreenFixture::~ScreenFixture() {
    state::Container::setGlobal(nullptr);
    container_.reset();
    ui_.reset();
    resetSupabase();
}

}  // namespace corvane::test
