#pragma once
// A transport to the real server that answers table reads as a hosted project does by default:
// at most `maxRows` rows a request (the rest are there, on later pages). Procedures answering
// one JSON value are left whole, as there.

#include <supa/transport.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <memory>

namespace corvane::test {

class RowCapTransport : public supa::Transport {
public:
    explicit RowCapTransport(std::shared_ptr<supa::Transport> next, int maxRows = 1000)
        : next_(std::move(next)), maxRows_(maxRows) {}
    int cappedAnswers = 0;

    QCoro::Task<supa::Response> send(supa::Request request) override {
        const bool tableRead = request.method == "GET" && request.path().startsWith(QStringLiteral("/rest/v1/"))
                               && !request.path().startsWith(QStringLiteral("/rest/v1/rpc/"));
        supa::Response response = co_await next_->send(std::move(request));
        if (!tableRead || !response.ok())
            co_return response;
        const QJsonDocument doc = QJsonDocument::fromJson(response.body);
        if (!doc.isArray() || doc.array().size() <= maxRows_)
            co_return response;
        QJsonArray kept;
        const QJsonArray all = doc.array();
        for (int i = 0; i < maxRows_; ++i)
            kept.append(all.at(i));
        response.body = QJsonDocument(kept).toJson(QJsonDocument::Compact);
        ++cappedAnswers;
        co_return response;
    }

private:
    std::shared_ptr<supa::Transport> next_;
    int maxRows_;
};

}  // namespace corvane::test
