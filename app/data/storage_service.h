#pragma once
// Photos in the storage bucket "item-images": uploads under a new object name every time,
// removal of one object, and signed addresses valid for an hour.

#include "core/state/providers.h"

#include <supa/client.h>

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace corvane {

class StorageService {
public:
    static constexpr const char* bucket = "item-images";
    static constexpr int signedUrlSeconds = 3600;

    explicit StorageService(supa::Client* client = nullptr) : client_(client) {}

    // The object path for a new upload: "<organization>/<sub-path>/<random uuid>.jpg".
    static QString newObjectPath(const QString& organizationId, const QString& subPath);
    // Uploads JPEG bytes to a new object path and returns that path.
    QCoro::Task<QString> uploadImage(QByteArray bytes, QString organizationId, QString subPath) const;
    QCoro::Task<void> remove(QString path) const;
    // The full signed address of the object.
    QCoro::Task<QString> signedUrl(QString path) const;

private:
    supa::Client* client_;
};

inline const state::Provider<std::shared_ptr<StorageService>> storageServiceProvider{
    QStringLiteral("storageServiceProvider"), [](state::Ref) { return std::make_shared<StorageService>(); },
    state::Lifetime::KeepAlive};

// The signed address of an object path; none for an empty path and after any failure.
extern const state::Family<state::FutureProvider<std::optional<QString>>, QString> signedUrlProvider;

}  // namespace corvane
