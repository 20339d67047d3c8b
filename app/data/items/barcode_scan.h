#pragma once

// A scanned or typed code: the barcode dialog, and resolving a code against the catalog of the
// selected inventory (open the one item, search for several, or offer what to do with an
// unknown code).

#include "core/state/notifier.h"
#include "core/state/providers.h"
#include "data/items/items_repository.h"

#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace corvane {

class ScreenState;
namespace state {
class Container;
}

// The dialogs, by name, so tests can answer them.
inline constexpr const char* barcodeDialogName = "features/items/BarcodeDialog.qml";
inline constexpr const char* unknownBarcodeDialogName = "features/items/UnknownBarcodeDialog.qml";
inline constexpr const char* adhocMaterialSheetName = "features/jobs/AdhocMaterialSheet.qml";

// Why a scanned or typed code cannot be looked up, or empty when it can: longer than a SKU
// can be, or holding control characters (a misread, a scanner set up with a suffix).
QString scannedCodeProblem(const QString& code);
inline constexpr int maxScannedCodeLength = 200;

enum class UnknownBarcodeAction { createItem, addToJob, searchCatalog, cancel };
// The dialog's answer ("createItem", ...); anything else, or none, is cancel.
UnknownBarcodeAction unknownBarcodeActionFrom(const QVariant& answer);

// The entered code, trimmed and never empty; none when cancelled or dismissed.
QCoro::Task<std::optional<QString>> scanOrEnterBarcode();

// The caller's search field: the code is put into it when the look-up becomes a search.
class BarcodeSearchInput {
public:
    virtual ~BarcodeSearchInput() = default;
    virtual void setSearchInputText(const QString& text) = 0;
    // "Search catalog" of an unknown code searches every item, wherever the caller stands.
    virtual void widenSearchToWholeInventory() {}
};
// Runs the caller's catalog search for a text.
using BarcodeSearchRoutine = std::function<void(const QString&)>;

// The live items, top-level or variations, whose SKU equals `code` ignoring case.
QCoro::Task<QList<InventoryItem>> findItemsBySku(QString organizationId, QString code);

// Opens the one matching item, searches for several, or asks what to do with an unknown code.
// `page` is the screen that started it: once it is gone nothing more happens. `input` belongs
// to `page`.
QCoro::Task<> applyBarcodeLookup(QString code, QPointer<ScreenState> page, BarcodeSearchRoutine search,
                                 state::Container* container, BarcodeSearchInput* input);

// A code scanned on another page that is not one item: the home screen takes it as its search,
// the one already under the page or the one made when home opens afresh.
class HomeSearchRequest : public state::Notifier<std::optional<QString>> {
public:
    void ask(const QString& code) { setState(code); }
    // The code asked for, once.
    std::optional<QString> take() {
        std::optional<QString> code = state();
        if (code)
            setState(std::nullopt);
        return code;
    }
};
inline const state::NotifierProvider<HomeSearchRequest> homeSearchRequestProvider{
    QStringLiteral("homeSearchRequestProvider"), [](state::Ref) { return std::make_unique<HomeSearchRequest>(); },
    state::Lifetime::KeepAlive};

// A scan on a page other than the home (an item's page, showing `shownItemId`): the one
// matching item opens (nothing happens when it is the one shown); none or several go home
// with the code as the search.
QCoro::Task<> openScannedCode(QString code, QPointer<ScreenState> page, state::Container* container,
                              QString shownItemId);

}  // namespace corvane
