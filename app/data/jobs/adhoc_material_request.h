#pragma once
// The field purchase sheet as other areas open it (the barcode look-up): by its name through
// the dialog service.

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace corvane {

// Opens the sheet; true when a field purchase was saved. With `fixedJobId` the line goes on
// that job; otherwise the user picks an open job. The barcode look-up passes the scanned code
// and the online name.
QCoro::Task<bool> showAdhocMaterialSheet(std::optional<QString> fixedJobId, std::optional<QString> initialSku,
                                         std::optional<QString> initialName);

}  // namespace corvane
