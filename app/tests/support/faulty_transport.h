#pragma once
// A transport to the real server that records every request and makes chosen ones fail, as a
// network would. `failIf`: the request fails before it is sent; `dropIf`: it is sent, then its
// answer is lost; `holdIf`: it waits for release(). Each fires once.

#include "scripted_transport.h"

#include <supa/transport.h>

#include <QPointer>

#include <QCoro/QCoroSignal>

#include <functional>
#include <memory>

namespace corvane::test {

class FaultyTransport : public supa::Transport {
public:
    explicit FaultyTransport(std::shared_ptr<supa::Transport> next) : next_(std::move(next)) {}
    std::function<bool(const supa::Request&)> failIf, dropIf, holdIf;
    QList<supa::Request> requests;
    QPointer<Gate> gate;  // the held request's, while one is held

    QCoro::Task<supa::Response> send(supa::Request request) override {
        requests.append(request);
        if (failIf && failIf(request)) {
            failIf = nullptr;
            throw down(request);
        }
        if (holdIf && holdIf(request)) {
            holdIf = nullptr;
            QPointer<Gate> g = new Gate;
            gate = g;
            co_await qCoro(g.data(), &Gate::opened);
            g->deleteLater();
        }
        const bool drop = dropIf && dropIf(request);
        if (drop)
            dropIf = nullptr;
        const QString host = request.url.host();
        supa::Response response = co_await next_->send(std::move(request));
        // The request was handled and its answer lost, as a dropped connection does.
        if (drop)
            throw supa::NetworkError(QStringLiteral("Network request failed (%1): The network is down").arg(host), host, true);
        co_return response;
    }
    // What the real transport throws when no answer comes.
    static supa::NetworkError down(const supa::Request& request) {
        return supa::NetworkError(
            QStringLiteral("Network request failed (%1): The network is down").arg(request.url.host()), request.url.host());
    }
    void release() {
        if (gate)
            emit gate->opened();
    }
    // Requests whose path contains `fragment`.
    int count(const QString& fragment) const {
        int n = 0;
        for (const supa::Request& r : requests)
            n += r.path().contains(fragment) ? 1 : 0;
        return n;
    }

private:
    std::shared_ptr<supa::Transport> next_;
};

}  // namespace corvane::test
