/*
 * Uploads, deletes and signs objects in a storage bucket over HTTP. The public methods pass their
 * arguments to static coroutines, which build a Request, await the client's send and throw
 * StorageError when the answer is not ok. Paths lose their outer slashes first, so "/a/b" and
 * "a/b" name the same object. The client is held as a plain pointer and has to outlive the running
 * task.
 */
#include "supa/storage.h"

#include "supa/client.h"
#include "supa/errors.h"
#include "supa/json.h"

#include <QJsonObject>

namespace supa {

// Encodes each segment on its own so the slashes stay separators: "a b/c#d" becomes "a%20b/c%23d".
// Empty segments are kept.
QByteArray encodeObjectPath(const QString &path)
{
    QByteArray out;
    const QStringList segments = path.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (i)
            out += '/';
        out += QUrl::toPercentEncoding(segments[i]);
    }
    return out;
}

namespace {

// A body that is not JSON becomes a null value, which reads as an empty object or array, so
// callers fall back to their defaults.
QJsonValue bodyJson(const Response &r)
{
    const auto v = parseJson(r.body);
    return v ? *v : QJsonValue();
}

// "//a/b/" becomes "a/b", and a path of slashes alone becomes empty. Inner slashes are untouched.
QString cleanPath(QString path)
{
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace

QCoro::Task<UploadResult> StorageBucket::upload(const QString &path, const QByteArray &data, FileOptions options) const
{
    // The static function takes its strings and data by value, so the task does not depend on this
    // bucket object or on the caller's arguments after the first suspension.
    return doUpload(m_client, m_bucket, path, data, std::move(options));
}

QCoro::Task<QJsonArray> StorageBucket::remove(const QStringList &paths) const { return doRemove(m_client, m_bucket, paths); }

QCoro::Task<QString> StorageBucket::createSignedUrl(const QString &path, int expiresIn) const
{
    return doSign(m_client, m_bucket, path, expiresIn);
}

QCoro::Task<UploadResult> StorageBucket::doUpload(Client *c, QString bucket, QString path, QByteArray data, FileOptions o)
{
    path = cleanPath(path);
    Request req;
    req.method = "POST";
    req.url = c->serviceUrl(QStringLiteral("storage/v1"), QStringLiteral("object/") + bucket + QLatin1Char('/') + path);
    req.setHeader("Content-Type", o.contentType);
    req.setHeader("Cache-Control", "max-age=" + o.cacheControl.toUtf8());
    req.setHeader("x-upsert", o.upsert ? "true" : "false");
    req.body = std::move(data);
    const Response resp = co_await c->send(std::move(req));
    if (!resp.ok())
        throw StorageError::fromResponse(resp.status, resp.body, resp.reasonPhrase);
    const QJsonObject o2 = bodyJson(resp).toObject();
    UploadResult r;
    r.id = o2.value(QLatin1String("Id")).toString();
    r.path = path;
    // Without a Key in the answer the full path is put together here: bucket "docs" and path
    // "a/b.txt" give "docs/a/b.txt".
    r.fullPath = o2.value(QLatin1String("Key")).toString(bucket + QLatin1Char('/') + path);
    co_return r;
}

// Sends the paths in the body of a single DELETE. An answer that is not an array gives an empty
// result, not an error.
QCoro::Task<QJsonArray> StorageBucket::doRemove(Client *c, QString bucket, QStringList paths)
{
    Request req;
    req.method = "DELETE";
    req.url = c->serviceUrl(QStringLiteral("storage/v1"), QStringLiteral("object/") + bucket);
    req.setHeader("Content-Type", "application/json");
    QJsonArray prefixes;
    for (const QString &p : paths)
        prefixes.append(cleanPath(p));
    req.body = toJson(QJsonObject{{QStringLiteral("prefixes"), prefixes}});
    const Response resp = co_await c->send(std::move(req));
    if (!resp.ok())
        throw StorageError::fromResponse(resp.status, resp.body, resp.reasonPhrase);
    co_return bodyJson(resp).toArray();
}

QCoro::Task<QString> StorageBucket::doSign(Client *c, QString bucket, QString path, int expiresIn)
{
    path = cleanPath(path);
    Request req;
    req.method = "POST";
    req.url = c->serviceUrl(QStringLiteral("storage/v1"), QStringLiteral("object/sign/") + bucket + QLatin1Char('/') + path);
    req.setHeader("Content-Type", "application/json");
    // The lifetime is at least one second, so 0 and -5 both go out as 1.
    req.body = toJson(QJsonObject{{QStringLiteral("expiresIn"), qMax(1, expiresIn)}});
    const Response resp = co_await c->send(std::move(req));
    if (!resp.ok())
        throw StorageError::fromResponse(resp.status, resp.body, resp.reasonPhrase);
    const QJsonObject o = bodyJson(resp).toObject();
    QString signedUrl = o.value(QLatin1String("signedURL")).toString();
    // Both spellings of the key are accepted; if neither has a value, the call throws although the
    // status was ok.
    if (signedUrl.isEmpty())
        signedUrl = o.value(QLatin1String("signedUrl")).toString();
    if (signedUrl.isEmpty())
        throw StorageError(QStringLiteral("No signed URL in the answer"), resp.status, QString::number(resp.status), {}, {});
    // An absolute URL is complete and is returned unchanged, without the service prefix.
    if (signedUrl.startsWith(QLatin1String("http://")) || signedUrl.startsWith(QLatin1String("https://")))
        co_return signedUrl;
    if (!signedUrl.startsWith(QLatin1Char('/')))
        signedUrl.prepend(QLatin1Char('/'));
    // The answer is relative to /storage/v1; encode what is not URL-safe but keep
    // the escapes and the query it already has.
    co_return c->url().toString() + QStringLiteral("/storage/v1")
        + QString::fromLatin1(QUrl::toPercentEncoding(signedUrl, "/?=&%:+,;@!$'()*~-._"));
}

} // namespace supa
