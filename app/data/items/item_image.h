#pragma once
// An item's photo: chosen, made ready, stored under the item, and written on its record.

#include "shared/models/item.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

#include <optional>

namespace corvane {

// Lets the user choose a picture, then stores it as the item's photo and removes the old
// object (best effort); the new path, or none when the user chose nothing. Processing,
// upload and record failures reach the caller.
QCoro::Task<std::optional<QString>> pickAndUploadItemImage(QString itemId, std::optional<QString> oldPath,
                                                           QString organizationId);
// Processes and stores `bytes` as the item's photo; the new path. An earlier photo stays:
// the caller removes it.
QCoro::Task<QString> uploadItemImageBytes(QByteArray bytes, QString itemId, QString organizationId);
// Clears the item's photo, then removes its object (best effort).
QCoro::Task<> clearItemImage(InventoryItem item);

// Uploads processed bytes under `subPath` and writes the new path with `writeRecord`; when the
// record cannot be written the new object is removed again, so no file stays unreferenced.
// Shared with folder covers.
QCoro::Task<QString> storeImage(QByteArray processed, QString organizationId, QString subPath,
                                std::function<QCoro::Task<>(QString)> writeRecord);

// Removes an object no record refers to any more; failures are ignored.
QCoro::Task<> removeImageQuietly(QString path);

}  // namespace corvane
