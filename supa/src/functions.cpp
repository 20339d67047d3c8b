/*
 * Posts a body to an edge function and hands back the answer. Both invoke overloads funnel into
 * run, which sends through Client::send and either returns a FunctionResponse or throws.
 */
#include "supa/functions.h"

#include "supa/client.h"
#include "supa/errors.h"
#include "supa/json.h"

namespace supa {

QJsonValue FunctionResponse::data() const
{
    if (body.isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    // Scalars count as JSON: 12 gives a number, while a bare oops or a body of only spaces comes
    // back as text.
    if (const auto v = parseJson(body))
        return *v;
    return QJsonValue(QString::fromUtf8(body));
}

QCoro::Task<FunctionResponse> FunctionsClient::invoke(const QString &name, const QJsonObject &body) const
{
    return run(m_client, name, toJson(body), "application/json", {});
}

QCoro::Task<FunctionResponse> FunctionsClient::invoke(const QString &name, const QByteArray &body,
                                                      const QByteArray &contentType, HeaderList extraHeaders) const
{
    return run(m_client, name, body, contentType, std::move(extraHeaders));
}

// Static with by-value parameters, so the coroutine owns its inputs while suspended; only the
// Client must outlive the call.
QCoro::Task<FunctionResponse> FunctionsClient::run(Client *c, QString name, QByteArray body, QByteArray contentType,
                                                   HeaderList extra)
{
    Request req;
    req.method = "POST";
    req.url = c->serviceUrl(QStringLiteral("functions/v1"), name);
    req.setHeader("Content-Type", contentType);
    for (const auto &[k, v] : extra)
        req.setHeader(k, v);
    req.body = std::move(body);
    Response resp;
    try {
        resp = co_await c->send(std::move(req));
    } catch (const NetworkError &e) {
        // Host and mayHaveArrived are carried over so callers can still tell whether a retry might
        // run the function twice.
        throw NetworkError(QStringLiteral("Failed to send a request to the Edge Function: ") + e.message(), e.host(),
                           e.mayHaveArrived());
    }
    FunctionResponse out;
    out.status = resp.status;
    out.reasonPhrase = resp.reasonPhrase;
    out.contentType = resp.header("Content-Type");
    out.body = resp.body;
    // A 302 throws too.
    if (!resp.ok())
        throw FunctionsHttpError(resp.status, resp.reasonPhrase, out.data(), resp.body,
                                 resp.header("x-relay-error") == "true");
    co_return out;
}

} // namespace supa
