/*
 * Turns failed HTTP responses into typed errors and renders them as text. The fromResponse
 * functions read the body as a JSON object, pick out members as text, and fall back in steps to
 * the raw body, a reason phrase where one is given, and finally the bare status, so the message
 * they build is never empty. Empty strings serve throughout as the sign for "not present".
 */
#include "supa/errors.h"

#include "supa/json.h"

#include <QJsonArray>
#include <QJsonObject>

namespace supa {

namespace {

// A JSON member as text: strings as they are, other values as compact JSON,
// null/absent as empty.
QString memberText(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    // An empty string member comes out the same as a missing one, which lets callers test isEmpty
    // before moving on to the next candidate.
    if (v.isString())
        return v.toString();
    if (v.isUndefined() || v.isNull())
        return {};
    // Whole numbers print without a fraction, so a numeric 409 becomes "409"; 17 significant
    // digits are enough to read any double back unchanged.
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 17);
    return QString::fromUtf8(toJson(v));
}

QString orNull(const QString &s) { return s.isEmpty() ? QStringLiteral("null") : s; }

// Unparsable text, arrays and scalars all become an empty object, so callers can look up members
// without checking first.
QJsonObject bodyObject(const QByteArray &body)
{
    const auto parsed = parseJson(body);
    return parsed && parsed->isObject() ? parsed->toObject() : QJsonObject{};
}

// A body of only whitespace counts as empty. With no body and no fallback, status 502 gives "HTTP
// 502". Long bodies, such as an HTML error page, are cut to 500 characters.
QString bodyTextOr(const QByteArray &body, const QByteArray &fallback, int status)
{
    const QString text = QString::fromUtf8(body).trimmed();
    if (!text.isEmpty())
        return text.left(500);
    if (!fallback.isEmpty())
        return QString::fromUtf8(fallback);
    return QStringLiteral("HTTP %1").arg(status);
}

} // namespace

const char *Error::what() const noexcept
{
    // The returned pointer has to outlive this call, so the bytes are kept in the member. Another
    // what() on the same object replaces them.
    m_what = toString().toUtf8();
    return m_what.constData();
}

QString BackendError::toString() const
{
    // All four values go into one arg call; chained calls would also replace a %1 that happens to
    // occur inside the message.
    return QStringLiteral("PostgrestException(message: %1, code: %2, details: %3, hint: %4)")
        .arg(m_message, orNull(m_code), orNull(m_details), orNull(m_hint));
}

BackendError BackendError::fromResponse(int status, const QByteArray &body, const QByteArray &reason)
{
    const QJsonObject o = bodyObject(body);
    // Either member is enough to treat the body as a structured error. Other JSON is quoted as
    // plain text further down.
    if (!o.isEmpty() && (o.contains(QLatin1String("message")) || o.contains(QLatin1String("code")))) {
        QString message = memberText(o, QStringLiteral("message"));
        // The body is withheld here, so a reply with a code but no message shows the reason or
        // status instead of raw JSON.
        if (message.isEmpty())
            message = bodyTextOr({}, reason, status);
        return BackendError(message, memberText(o, QStringLiteral("code")),
                            memberText(o, QStringLiteral("details")),
                            memberText(o, QStringLiteral("hint")), status);
    }
    return BackendError(bodyTextOr(body, reason, status), {}, {}, {}, status);
}

QString NetworkError::toString() const
{
    return QStringLiteral("NetworkException(message: %1)").arg(m_message);
}

QString AuthError::toString() const
{
    QString s = QStringLiteral("AuthException(message: %1").arg(m_message);
    if (m_status != 0)
        s += QStringLiteral(", statusCode: %1").arg(m_status);
    if (!m_code.isEmpty())
        s += QStringLiteral(", code: %1").arg(m_code);
    return s + QLatin1Char(')');
}

AuthError AuthError::fromResponse(int status, const QByteArray &body, const QByteArray &errorCodeHeader)
{
    const QJsonObject o = bodyObject(body);
    QString message;
    // The first non-empty member wins. error comes last because in OAuth replies it holds the
    // short code while error_description holds the readable text.
    for (const char *key : {"msg", "message", "error_description", "error"}) {
        message = memberText(o, QString::fromLatin1(key));
        if (!message.isEmpty())
            break;
    }
    // An object with members but no message text is not dumped as JSON; the message becomes "HTTP"
    // and the status.
    if (message.isEmpty())
        message = bodyTextOr(o.isEmpty() ? body : QByteArray(), {}, status);

    // Current shape: "code" is the error code text. Legacy: "code" is the HTTP
    // status number and "error_code" the text. OAuth style: "error" is the code.
    QString code;
    // The type check matters: memberText would turn a numeric 400 into "400" and hide the text in
    // error_code.
    if (o.value(QLatin1String("code")).isString())
        code = o.value(QLatin1String("code")).toString();
    if (code.isEmpty())
        code = memberText(o, QStringLiteral("error_code"));
    if (code.isEmpty())
        code = QString::fromUtf8(errorCodeHeader);
    // Without error_description, error is a candidate for the message and is not taken as a code.
    if (code.isEmpty() && o.contains(QLatin1String("error_description")))
        code = memberText(o, QStringLiteral("error"));

    QStringList reasons;
    // Each missing or mistyped step yields an empty object or array, so a reply without
    // weak_password simply gives no reasons.
    const QJsonArray r = o.value(QLatin1String("weak_password")).toObject().value(QLatin1String("reasons")).toArray();
    for (const QJsonValue &v : r)
        reasons << v.toString();
    return AuthError(message, status, code, reasons);
}

QString StorageError::toString() const
{
    QString s = QStringLiteral("StorageException(message: %1, statusCode: %2")
                    .arg(m_message, m_statusCode.isEmpty() ? QString::number(m_status) : m_statusCode);
    if (!m_error.isEmpty())
        s += QStringLiteral(", error: %1").arg(m_error);
    if (!m_code.isEmpty())
        s += QStringLiteral(", code: %1").arg(m_code);
    return s + QLatin1Char(')');
}

StorageError StorageError::fromResponse(int status, const QByteArray &body, const QByteArray &reason)
{
    const QJsonObject o = bodyObject(body);
    QString message = memberText(o, QStringLiteral("message"));
    // error may serve as the message and is still passed on as the separate error field below.
    if (message.isEmpty())
        message = memberText(o, QStringLiteral("error"));
    if (message.isEmpty())
        message = bodyTextOr(o.isEmpty() ? body : QByteArray(), reason, status);
    // The body can carry a statusCode that differs from the HTTP status, such as 403 inside a 400
    // answer, so both are kept. The HTTP number stands in when the member is missing.
    QString statusCode = memberText(o, QStringLiteral("statusCode"));
    if (statusCode.isEmpty())
        statusCode = QString::number(status);
    return StorageError(message, status, statusCode, memberText(o, QStringLiteral("code")),
                        memberText(o, QStringLiteral("error")));
}

// The relay flag alone selects the message. The raw bytes are stored beside the parsed body so
// that toString can quote the reply as it arrived.
FunctionsHttpError::FunctionsHttpError(int status, QByteArray reasonPhrase, QJsonValue body,
                                       QByteArray rawBody, bool relayError)
    : Error(relayError ? QStringLiteral("Relay Error invoking the Edge Function")
                       : QStringLiteral("Edge Function returned a non-2xx status code")),
      m_status(status), m_reasonPhrase(std::move(reasonPhrase)), m_body(std::move(body)),
      m_rawBody(std::move(rawBody)), m_relay(relayError)
{
}

QString FunctionsHttpError::toString() const
{
    QString s = QStringLiteral("FunctionException(status: %1").arg(m_status);
    if (!m_reasonPhrase.isEmpty())
        s += QStringLiteral(", reasonPhrase: %1").arg(QString::fromUtf8(m_reasonPhrase));
    if (!m_rawBody.isEmpty())
        s += QStringLiteral(", details: %1").arg(QString::fromUtf8(m_rawBody.left(500)));
    return s + QLatin1Char(')');
}

QString RealtimeError::toString() const
{
    return QStringLiteral("RealtimeException(message: %1)").arg(m_message);
}

} // namespace supa
