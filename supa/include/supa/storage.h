#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

namespace supa {

class Client;

struct FileOptions
{
    QByteArray contentType = "application/octet-stream";
    QString cacheControl = QStringLiteral("3600"); // seconds, sent as max-age
    bool upsert = false;
};

struct UploadResult
{
    QString id;
    QString path;     // inside the bucket
    QString fullPath; // "<bucket>/<path>"
};

// One storage bucket. Failures throw StorageError or NetworkError.
class StorageBucket
{
public:
    StorageBucket(Client *client, QString bucket) : m_client(client), m_bucket(std::move(bucket)) {}
    QCoro::Task<UploadResult> upload(const QString &path, const QByteArray &data, FileOptions options = {}) const;
    // Removes the objects; the answer lists those that were deleted.
    QCoro::Task<QJsonArray> remove(const QStringList &paths) const;
    // The full address of a signed download URL valid for `expiresIn` seconds.
    QCoro::Task<QString> createSignedUrl(const QString &path, int expiresIn) const;
    const QString &name() const { return m_bucket; }

private:
    static QCoro::Task<UploadResult> doUpload(Client *c, QString bucket, QString path, QByteArray data, FileOptions o);
    static QCoro::Task<QJsonArray> doRemove(Client *c, QString bucket, QStringList paths);
    static QCoro::Task<QString> doSign(Client *c, QString bucket, QString path, int expiresIn);
    Client *m_client;
    QString m_bucket;
};

class StorageClient
{
public:
    explicit StorageClient(Client *client) : m_client(client) {}
    StorageBucket from(const QString &bucket) const { return StorageBucket(m_client, bucket); }

private:
    Client *m_client;
};

// "a/b c.jpg" -> "a/b%20c.jpg": each segment percent-encoded, slashes kept.
QByteArray encodeObjectPath(const QString &path);

} // namespace supa
