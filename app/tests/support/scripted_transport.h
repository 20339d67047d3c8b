#pragma once
// A backend transport that answers by script and can hold chosen requests until the test lets
// them through, for screen states and data tests that run without a server.

#include <supa/client.h>
#include <supa/transport.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QPointer>

#include <QCoro/QCoroSignal>

#include <functional>
#include <memory>

namespace corvane::test {

class Gate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

class ScriptedTransport : public supa::Transport {
public:
    // Answers every request; 200 "[]" when unset.
    std::function<supa::Response(const supa::Request&)> answer;
    // Requests for which this is true wait at a gate until release(i).
    std::function<bool(const supa::Request&)> holdIf;
    QList<supa::Request> requests;
    QList<QPointer<Gate>> gates;  // per request (null when not held)

    QCoro::Task<supa::Response> send(supa::Request request) override {
        requests.append(request);
        if (holdIf && holdIf(request)) {
            QPointer<Gate> gate = new Gate;
            gates.append(gate);
            co_await qCoro(gate.data(), &Gate::opened);
            gate->deleteLater();
        } else {
            gates.append(nullptr);
        }
        if (answer)
            co_return answer(request);
        co_return supa::Response{200, "OK", {}, "[]"};
    }
    void release(int index) {
        if (gates.value(index))
            emit gates[index]->opened();
    }
    int countPath(const QString& fragment) const {
        int n = 0;
        for (const auto& r : requests)
            n += r.path().contains(fragment) ? 1 : 0;
        return n;
    }
};

inline supa::Response json(const QJsonValue& v, int status = 200) {
    return supa::Response{status, status == 200 ? "OK" : "Error", {{"Content-Type", "application/json"}},
                          v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                                      : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact)};
}

inline QJsonObject bodyOf(const supa::Request& r) { return QJsonDocument::fromJson(r.body).object(); }

inline std::shared_ptr<ScriptedTransport> scripted() { return std::make_shared<ScriptedTransport>(); }

inline std::unique_ptr<supa::Client> clientOver(std::shared_ptr<supa::Transport> transport) {
    supa::ClientOptions o;
    o.transport = std::move(transport);
    o.persistSession = false;
    o.autoRefreshToken = false;
    return std::make_unique<supa::Client>(QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("anon-key"), o);
}

}  // namespace corvane::test
