#pragma once

#include "supa/transport.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <QCoro/QCoroTask>

namespace supa {

class Client;

struct FunctionResponse
{
    int status = 0;
    QByteArray reasonPhrase;
    QByteArray contentType;
    QByteArray body;

    // The body decoded: JSON when it parses, else the text (Undefined when empty).
    QJsonValue data() const;
    QString text() const { return QString::fromUtf8(body); }
};

// Edge functions. A 2xx answer is returned; any other status throws
// FunctionsHttpError (status, decoded body, reason phrase); no answer throws
// NetworkError ("Failed to send a request to the Edge Function: ...").
class FunctionsClient
{
public:
    explicit FunctionsClient(Client *client) : m_client(client) {}
    QCoro::Task<FunctionResponse> invoke(const QString &name, const QJsonObject &body) const;
    // A prepared body (e.g. from orderedJsonObject, whose key order is kept).
    QCoro::Task<FunctionResponse> invoke(const QString &name, const QByteArray &body,
                                         const QByteArray &contentType = "application/json",
                                         HeaderList extraHeaders = {}) const;

private:
    static QCoro::Task<FunctionResponse> run(Client *c, QString name, QByteArray body, QByteArray contentType,
                                             HeaderList extra);
    Client *m_client;
};

} // namespace supa
