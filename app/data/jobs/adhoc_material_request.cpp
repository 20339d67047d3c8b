/*
 * Opens the field purchase sheet through the dialog service and reports its result as a bool.
 */
#include "data/jobs/adhoc_material_request.h"

#include "core/services/dialogs.h"
#include "core/services/services.h"
#include "data/items/barcode_scan.h"

#include <QVariantMap>

namespace corvane {

QCoro::Task<bool> showAdhocMaterialSheet(std::optional<QString> fixedJobId, std::optional<QString> initialSku,
                                         std::optional<QString> initialName) {
    QVariantMap args;
    // Values not given are left out of the map, so the sheet can tell a missing one from an empty
    // one.
    if (fixedJobId)
        args.insert(QStringLiteral("fixedJobId"), *fixedJobId);
    if (initialSku)
        args.insert(QStringLiteral("initialSku"), *initialSku);
    if (initialName)
        args.insert(QStringLiteral("initialName"), *initialName);
    const QString sheet = QString::fromLatin1(adhocMaterialSheetName);
    const QVariant result = co_await uiServices().dialogs->open(sheet, args);
    // An invalid QVariant, meaning no result, reads as false.
    co_return result.toBool();
}

}  // namespace corvane
