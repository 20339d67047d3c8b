/*
 * Sends HTTP requests as coroutines, either over the network or through a recorder that can answer
 * from a script. HttpTransport copies a Request into Qt's network classes, waits for the reply and
 * turns it into a Response; an HTTP error status is still a Response, and only a reply without a
 * status becomes a NetworkError. RecordingTransport notes each request, then answers from its
 * queue, from the next transport or with a default 200. The Request helpers read headers and query
 * items back from what was sent.
 */
#include "supa/transport.h"

#include "supa/errors.h"

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace supa {

namespace {

// The first match wins. An absent header and one with an empty value both give an empty array;
// hasHeader tells them apart.
QByteArray findHeader(const HeaderList &headers, const QByteArray &name)
{
    for (const auto &[k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

QString formDecode(QByteArray s)
{
    // Plus signs go first, so an encoded plus survives: "a+b%2Bc" becomes "a b+c". Decoding first
    // would turn both into spaces.
    s.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(s));
}

} // namespace

QByteArray Request::header(const QByteArray &name) const { return findHeader(headers, name); }

bool Request::hasHeader(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void Request::setHeader(const QByteArray &name, const QByteArray &value)
{
    // A replaced header keeps its place and the spelling of its stored name; only the first match
    // is changed.
    for (auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            h.second = value;
            return;
        }
    headers.append({name, value});
}

QString Request::path() const { return url.path(QUrl::FullyDecoded); }

QList<QPair<QString, QString>> Request::queryItems() const
{
    QList<QPair<QString, QString>> items;
    // Split while still encoded, so a %26 inside a value is not taken for a separator.
    const QByteArray q = url.query(QUrl::FullyEncoded).toLatin1();
    // Splitting an empty query would give one empty part, and so an item with an empty key.
    if (q.isEmpty())
        return items;
    for (const QByteArray &part : q.split('&')) {
        // Only the first equals sign divides: "a=b=c" gives "a" and "b=c", while a bare "flag"
        // gets a null value.
        const int eq = part.indexOf('=');
        if (eq < 0)
            items.append({formDecode(part), QString()});
        else
            items.append({formDecode(part.left(eq)), formDecode(part.mid(eq + 1))});
    }
    return items;
}

std::optional<QString> Request::queryValue(const QString &key) const
{
    for (const auto &[k, v] : queryItems())
        if (k == key)
            return v;
    return std::nullopt;
}

QByteArray Response::header(const QByteArray &name) const { return findHeader(headers, name); }

HttpTransport::HttpTransport(std::chrono::milliseconds timeout)
    : m_nam(std::make_unique<QNetworkAccessManager>()), m_timeout(timeout)
{
}

HttpTransport::~HttpTransport() = default;

QCoro::Task<Response> HttpTransport::send(Request request)
{
    QNetworkRequest nr(request.url);
    for (const auto &[k, v] : request.headers)
        nr.setRawHeader(k, v);
    // A redirect is returned as it is, with its Location header, for the caller to act on.
    nr.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    nr.setTransferTimeout(int(m_timeout.count()));

    QNetworkReply *reply = nullptr;
    if (request.body.isEmpty() && (request.method == "GET" || request.method == "HEAD" || request.method == "DELETE"))
        reply = m_nam->sendCustomRequest(nr, request.method);
    else
        reply = m_nam->sendCustomRequest(nr, request.method, request.body);
    // The reply is released on return and on throw alike, but through the event loop, as this
    // coroutine may be resumed from one of the reply's own signals.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> guard(reply, [](QNetworkReply *r) { r->deleteLater(); });

    co_await reply;

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means no HTTP answer arrived. A 404 or 500 has one and goes on to the normal
    // return.
    if (!status.isValid()) {
        const QString why = reply->error() == QNetworkReply::OperationCanceledError
                                ? QStringLiteral("request timed out")
                                : reply->errorString();
        // Refused, unknown host or no route: the request never left. Anything else (a timeout,
        // a connection closed mid-way) may have been handled by the server.
        const QNetworkReply::NetworkError kind = reply->error();
        const bool neverLeft = kind == QNetworkReply::ConnectionRefusedError || kind == QNetworkReply::HostNotFoundError ||
                               kind == QNetworkReply::NetworkSessionFailedError ||
                               kind == QNetworkReply::TemporaryNetworkFailureError ||
                               kind == QNetworkReply::ProxyConnectionRefusedError ||
                               kind == QNetworkReply::ProxyNotFoundError;
        // The URL is safe to name: tokens never travel in it except the public key.
        throw NetworkError(QStringLiteral("Network request failed (%1): %2").arg(request.url.host(), why), request.url.host(),
                           !neverLeft);
    }
    Response response;
    response.status = status.toInt();
    response.reasonPhrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    response.headers = reply->rawHeaderPairs();
    response.body = reply->readAll();
    co_return response;
}

RecordingTransport::RecordingTransport(std::shared_ptr<Transport> next) : m_next(std::move(next)) {}

void RecordingTransport::enqueue(Response response) { m_queue.push_back(std::move(response)); }

void RecordingTransport::enqueue(int status, const QByteArray &body, HeaderList headers)
{
    Response r;
    r.status = status;
    r.body = body;
    r.headers = std::move(headers);
    m_queue.push_back(std::move(r));
}

void RecordingTransport::enqueueNetworkError(const QString &message)
{
    // The empty entry holds the error's place among the answers; its text waits in the second
    // queue. Both must be pushed and popped together to stay paired.
    m_queue.push_back(std::nullopt);
    m_networkErrors.push_back(message);
}

QCoro::Task<Response> RecordingTransport::send(Request request)
{
    // Recorded before the first suspension, so failed and scripted sends are listed too.
    m_requests.append(request);
    // Answer from the event loop, as a network would, so callers see real interleaving.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!m_queue.empty()) {
        std::optional<Response> r = std::move(m_queue.front());
        m_queue.pop_front();
        if (!r) {
            const QString message = m_networkErrors.front();
            m_networkErrors.pop_front();
            throw NetworkError(message, request.url.host());
        }
        co_return *r;
    }
    // Reached only with an empty queue: scripted answers come before the real transport.
    if (m_next)
        co_return co_await m_next->send(std::move(request));
    Response r;
    r.status = 200;
    r.body = defaultBody;
    co_return r;
}

} // namespace supa
