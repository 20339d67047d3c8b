/*
 * Stores, replaces and removes item photos, each an object in storage whose path is kept in the
 * item's record. A new photo is shrunk or otherwise processed first, then uploaded, then recorded,
 * and only after that is the old object removed, so a failure on the way leaves the record with
 * its former photo. Signed URLs held for the paths involved are dropped at the end.
 */
#include "data/items/item_image.h"

#include "core/image_processing.h"
#include "core/image_source_picker.h"
#include "core/services/progress.h"
#include "core/state/container.h"
#include "data/storage_service.h"
#include "data/items/items_repository.h"

#include <QCoro/QCoroTimer>

#include <chrono>

namespace corvane {

namespace {

// Without a global container a new service is made for the call, so these functions also work
// outside the running app's state.
std::shared_ptr<StorageService> storageService() {
    if (state::Container* c = state::Container::global())
        return c->read(storageServiceProvider);
    return std::make_shared<StorageService>();
}

std::shared_ptr<ItemsRepository> itemsRepository() {
    if (state::Container* c = state::Container::global())
        return c->read(itemsRepositoryProvider);
    return std::make_shared<ItemsRepository>();
}

void forgetSignedUrl(const QString& path) {
    if (state::Container* c = state::Container::global(); c && !path.isEmpty())
        c->invalidate(signedUrlProvider(path));
}

}  // namespace

// Errors from the removal are swallowed, so callers can await it after the record is settled
// without turning a success into a failure. The path is taken by value because the coroutine may
// outlive the caller's string.
QCoro::Task<> removeImageQuietly(QString path) {
    if (path.isEmpty())
        co_return;
    auto storage = storageService();
    try {
        co_await storage->remove(path);
    } catch (...) {
        // Best effort: the record no longer names the object.
    }
}

// Uploads first, because writeRecord needs the path the upload returns. If writing fails, the new
// object is removed again and the caller gets the original error.
QCoro::Task<QString> storeImage(QByteArray processed, QString organizationId, QString subPath,
                                std::function<QCoro::Task<>(QString)> writeRecord) {
    auto storage = storageService();
    const QString path = co_await storage->uploadImage(processed, organizationId, subPath);
    // The error is carried out of the catch block because the clean-up has to be awaited, which
    // C++ does not allow inside a handler.
    std::exception_ptr failure;
    try {
        co_await writeRecord(path);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await removeImageQuietly(path);
        std::rethrow_exception(failure);
    }
    co_return path;
}

namespace {

QCoro::Task<QString> storeItemImage(QByteArray processed, QString itemId, QString organizationId) {
    auto repo = itemsRepository();
    // The captures live in the closure and not in the coroutine it starts. storeImage() holds its
    // own copy of the function for the whole wait, which keeps `repo` and `itemId` valid.
    const std::function<QCoro::Task<>(QString)> write = [repo, itemId](QString path) -> QCoro::Task<> {
        const std::optional<QString> newPath = path;
        co_await repo->setItemImagePath(newPath, itemId);
    };
    co_return co_await storeImage(processed, organizationId, itemId, write);
}

}  // namespace

// Gives none when no picture was chosen. Errors from the upload or the record reach the caller,
// and the old photo is then still in place.
QCoro::Task<std::optional<QString>> pickAndUploadItemImage(QString itemId, std::optional<QString> oldPath,
                                                           QString organizationId) {
    const std::optional<QByteArray> picked = co_await pickImageBytes();
    if (!picked)
        co_return std::nullopt;
    // The window takes no input until the photo is stored: one upload per choice.
    ProgressScope progress(QStringLiteral("Uploading photo…"));
    // Processing holds the event loop; let the overlay show first.
    co_await QCoro::sleepFor(std::chrono::milliseconds(30));
    const QByteArray processed = processImageForUpload(*picked);
    const QString path = co_await storeItemImage(processed, itemId, organizationId);
    const QString old = oldPath.value_or(QString());
    // Should the upload return the old path, removing it would delete the photo just stored.
    if (!old.isEmpty() && old != path)
        co_await removeImageQuietly(old);
    forgetSignedUrl(path);
    forgetSignedUrl(old);
    const std::optional<QString> result = path;
    co_return result;
}

// Knows no earlier path, so it removes no previous object; pickAndUploadItemImage() does that.
QCoro::Task<QString> uploadItemImageBytes(QByteArray bytes, QString itemId, QString organizationId) {
    const QByteArray processed = processImageForUpload(bytes);
    const QString path = co_await storeItemImage(processed, itemId, organizationId);
    forgetSignedUrl(path);
    co_return path;
}

QCoro::Task<> clearItemImage(InventoryItem item) {
    auto repo = itemsRepository();
    const std::optional<QString> none;
    const QString itemId = item.id();
    // The record is cleared before the object is removed: if this throws, the item still names a
    // photo that exists.
    co_await repo->setItemImagePath(none, itemId);
    const QString old = item.imagePath();
    if (old.isEmpty())
        co_return;
    co_await removeImageQuietly(old);
    forgetSignedUrl(old);
}

}  // namespace corvane
