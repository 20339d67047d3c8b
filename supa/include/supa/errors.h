#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <exception>

namespace supa {

// Base of every failure the library raises. what() and toString() give the
// same text form; screens match on substrings of it, so every form keeps the
// server's message and code verbatim. No form ever contains a token.
class Error : public std::exception
{
public:
    explicit Error(QString message) : m_message(std::move(message)) {}
    const QString &message() const { return m_message; }
    virtual QString toString() const { return m_message; }
    const char *what() const noexcept override;

protected:
    QString m_message;

private:
    mutable QByteArray m_what;
};

// A REST (table or procedure) call answered with an error.
class BackendError : public Error
{
public:
    BackendError(QString message, QString code, QString details, QString hint, int status)
        : Error(std::move(message)), m_code(std::move(code)), m_details(std::move(details)),
          m_hint(std::move(hint)), m_status(status) {}
    const QString &code() const { return m_code; }
    const QString &details() const { return m_details; }
    const QString &hint() const { return m_hint; }
    int status() const { return m_status; }
    QString toString() const override;

    // Parses a PostgREST error answer (any body; falls back to the reason phrase).
    static BackendError fromResponse(int status, const QByteArray &body, const QByteArray &reason);

private:
    QString m_code, m_details, m_hint;
    int m_status = 0;
};

// The server could not be reached or the connection broke (no HTTP status).
class NetworkError : public Error
{
public:
    explicit NetworkError(QString message, QString host = {}, bool mayHaveArrived = false)
        : Error(std::move(message)), m_host(std::move(host)), m_mayHaveArrived(mayHaveArrived) {}
    // The server the request was for; empty when not known.
    const QString &host() const { return m_host; }
    // Whether the request may have reached the server before the answer was lost (a timeout,
    // a dropped connection), rather than never having left (refused, no route, unknown host).
    bool mayHaveArrived() const { return m_mayHaveArrived; }
    QString toString() const override;

private:
    QString m_host;
    bool m_mayHaveArrived = false;
};

// A failure of the authentication service, or of a local auth precondition.
// status 0 = no HTTP answer (network) or a failure raised locally.
class AuthError : public Error
{
public:
    AuthError(QString message, int status = 0, QString code = {}, QStringList reasons = {})
        : Error(std::move(message)), m_status(status), m_code(std::move(code)),
          m_reasons(std::move(reasons)) {}
    int status() const { return m_status; }
    const QString &code() const { return m_code; }
    // weak_password reasons ("length", "characters", "pwned") when the server gave them.
    const QStringList &reasons() const { return m_reasons; }
    // A network failure or a 5xx answer: the session is kept and the call may be retried.
    bool isRetryable() const { return m_status == 0 || m_status >= 500; }
    QString toString() const override;

    // Parses every error shape of the auth service (new, legacy and OAuth style).
    static AuthError fromResponse(int status, const QByteArray &body, const QByteArray &errorCodeHeader = {});

private:
    int m_status = 0;
    QString m_code;
    QStringList m_reasons;
};

// A storage call answered with an error.
class StorageError : public Error
{
public:
    StorageError(QString message, int status, QString statusCode, QString code, QString error)
        : Error(std::move(message)), m_status(status), m_statusCode(std::move(statusCode)),
          m_code(std::move(code)), m_error(std::move(error)) {}
    int status() const { return m_status; }                // HTTP status
    const QString &statusCode() const { return m_statusCode; } // body "statusCode" (e.g. "404")
    const QString &code() const { return m_code; }
    const QString &error() const { return m_error; }
    QString toString() const override;

    static StorageError fromResponse(int status, const QByteArray &body, const QByteArray &reason);

private:
    int m_status;
    QString m_statusCode, m_code, m_error;
};

// An edge function answered with a status outside 200-299.
class FunctionsHttpError : public Error
{
public:
    FunctionsHttpError(int status, QByteArray reasonPhrase, QJsonValue body, QByteArray rawBody,
                       bool relayError = false);
    int status() const { return m_status; }
    const QByteArray &reasonPhrase() const { return m_reasonPhrase; }
    // JSON when the body parses as JSON, else the body as a string (Undefined when empty).
    const QJsonValue &body() const { return m_body; }
    const QByteArray &rawBody() const { return m_rawBody; }
    bool isRelayError() const { return m_relay; }
    QString toString() const override;

private:
    int m_status;
    QByteArray m_reasonPhrase;
    QJsonValue m_body;
    QByteArray m_rawBody;
    bool m_relay;
};

// A realtime channel could not be joined (error reply or timeout).
class RealtimeError : public Error
{
public:
    using Error::Error;
    QString toString() const override;
};

} // namespace supa
