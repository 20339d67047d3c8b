#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace supa {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// One HTTP request as it goes on the wire.
struct Request
{
    QByteArray method = "GET";
    QUrl url;
    HeaderList headers;
    QByteArray body;

    // Header value by case-insensitive name; empty when absent.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
    void setHeader(const QByteArray &name, const QByteArray &value);
    // The URL path, decoded ("/rest/v1/items").
    QString path() const;
    // The query as sent, with %XX and '+' decoded; keys may repeat.
    QList<QPair<QString, QString>> queryItems() const;
    // First value of a query key, nullopt when absent.
    std::optional<QString> queryValue(const QString &key) const;
};

struct Response
{
    int status = 0;
    QByteArray reasonPhrase;
    HeaderList headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const;
    bool ok() const { return status >= 200 && status < 300; }
};

// Sends requests. Throws NetworkError when no HTTP answer arrives.
class Transport
{
public:
    virtual ~Transport() = default;
    virtual QCoro::Task<Response> send(Request request) = 0;
};

// Qt Network implementation. Redirects are not followed: auth answers them itself.
class HttpTransport : public Transport
{
public:
    explicit HttpTransport(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    ~HttpTransport() override;
    QCoro::Task<Response> send(Request request) override;

private:
    std::unique_ptr<QNetworkAccessManager> m_nam;
    std::chrono::milliseconds m_timeout;
};

// Records every request. Answers from the queue of canned responses when one is
// queued, else forwards to `next` (e.g. an HttpTransport to a real server), else
// answers 200 with `defaultBody`. Lets tests assert the exact request a call sends.
class RecordingTransport : public Transport
{
public:
    explicit RecordingTransport(std::shared_ptr<Transport> next = {});
    QCoro::Task<Response> send(Request request) override;

    void enqueue(Response response);
    void enqueue(int status, const QByteArray &body, HeaderList headers = {});
    // Makes the next send throw NetworkError.
    void enqueueNetworkError(const QString &message);

    const QList<Request> &requests() const { return m_requests; }
    const Request &last() const { return m_requests.last(); }
    void clear() { m_requests.clear(); }

    QByteArray defaultBody = "[]";

private:
    std::shared_ptr<Transport> m_next;
    QList<Request> m_requests;
    std::deque<std::optional<Response>> m_queue; // nullopt = network error
    std::deque<QString> m_networkErrors;
};

} // namespace supa
