#pragma once

// What a screen state needs around it in a test, installed for the fixture's lifetime: the
// application's state container, a backend client, fake UI services and a private
// preferences file.
//
//   test::ScreenFixture f;                       // offline: the client answers by script
//   f.transport->answer = [](const supa::Request&) { return test::json(QJsonArray{}); };
//   FoldersState screen;                         // finds the container like in the app
//
//   test::ScreenFixture f(env);                  // live: the local stack (see live_env.h)

#include "core/state/container.h"
#include "fake_services.h"
#include "scripted_transport.h"

#include <QHash>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace corvane::test {

class ScreenFixture {
public:
    ScreenFixture();
    // `transport`: where the live client's requests go (HTTP when empty).
    explicit ScreenFixture(const QHash<QString, QString>& env, std::shared_ptr<supa::Transport> transport = {});
    ~ScreenFixture();
    ScreenFixture(const ScreenFixture&) = delete;
    ScreenFixture& operator=(const ScreenFixture&) = delete;

    state::Container& container() { return *container_; }
    FakeUiServices& ui() { return *ui_; }

    // Offline fixtures only: every request the client sends, and the script that answers it.
    std::shared_ptr<ScriptedTransport> transport;

private:
    void install();
    QTemporaryDir dir_;
    std::unique_ptr<FakeUiServices> ui_;
    std::unique_ptr<state::Container> container_;
};

}  // namespace corvane::test
