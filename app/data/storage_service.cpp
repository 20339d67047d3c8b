/*
 * Stores images in one storage bucket and hands out time-limited addresses for them. An upload
 * returns the new object path, and that path is what remove and signedUrl take. The service's own
 * methods let exceptions through, while signedUrlProvider turns an exception or an empty path into
 * nullopt.
 */
#include "data/storage_service.h"

#include "data/orgs/org_provider.h"

#include <QUuid>

namespace corvane {

QString StorageService::newObjectPath(const QString& organizationId, const QString& subPath) {
    return organizationId + QLatin1Char('/') + subPath + QLatin1Char('/')
           + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".jpg");
}

QCoro::Task<QString> StorageService::uploadImage(QByteArray bytes, QString organizationId, QString subPath) const {
    const QString path = newObjectPath(organizationId, subPath);
    supa::FileOptions options;
    options.contentType = "image/jpeg";
    options.cacheControl = QStringLiteral("3600");
    // The path ends in a fresh UUID, so overwriting is not expected to touch an earlier image.
    options.upsert = true;
    const supa::StorageBucket target = backendOr(client_).storage().from(QLatin1String(bucket));
    co_await target.upload(path, bytes, options);
    co_return path;
}

QCoro::Task<void> StorageService::remove(QString path) const {
    const supa::StorageBucket target = backendOr(client_).storage().from(QLatin1String(bucket));
    const QStringList paths{path};
    co_await target.remove(paths);
}

QCoro::Task<QString> StorageService::signedUrl(QString path) const {
    const supa::StorageBucket target = backendOr(client_).storage().from(QLatin1String(bucket));
    co_return co_await target.createSignedUrl(path, signedUrlSeconds);
}

const state::Family<state::FutureProvider<std::optional<QString>>, QString> signedUrlProvider{
    QStringLiteral("signedUrlProvider"),
    [](state::Ref ref, QString path) -> QCoro::Task<std::optional<QString>> {
        if (path.isEmpty())
            co_return std::nullopt;
        // The shared_ptr stays in the coroutine frame, so the service lives at least as long as
        // the request awaited below.
        auto storage = ref.read(storageServiceProvider);
        try {
            co_return co_await storage->signedUrl(path);
        } catch (...) {
            co_return std::nullopt;
        }
    }};

}  // namespace corvane
