/*
 * Takes a scanned or typed barcode to an item, a search or a choice of what to do with an unknown
 * code. applyBarcodeLookup and openScannedCode both trim and check the code, then ask
 * findItemsBySku; a single match opens that item. Otherwise the first goes through resolveBarcode,
 * which uses the caller's own search or a dialog, and the second hands the code to the home
 * screen's search. The page is held as a QPointer and tested again after a wait before anything is
 * done with it.
 */
#include "data/items/barcode_scan.h"

#include "data/jobs/adhoc_material_request.h"

#include "core/router/router.h"
#include "core/screen_state.h"
#include "core/services/dialogs.h"
#include "core/services/notices.h"
#include "core/services/progress.h"
#include "core/services/services.h"
#include "core/state/container.h"
#include "data/items/home_catalog.h"
#include "data/items/product_lookup.h"
#include "data/orgs/org_provider.h"

#include <QVariantMap>

namespace corvane {

namespace {

// The lookups below only tell none, one and several matches apart, so a single page is enough.
constexpr int skuPageSize = 30;

// lowerCode must already be in lower case; the caller converts it once, outside its loop.
bool skuEquals(const InventoryItem& item, const QString& lowerCode) {
    return item.sku().toLower() == lowerCode;
}

QString quoted(const QString& code) {
    return QStringLiteral("\u201C") + code + QStringLiteral("\u201D");
}

}  // namespace

// An empty result means the code can be used; any other text is ready to show to the user. Callers
// trim first, so "123" with a line break at its end passes, while a tab between two digits is
// refused.
QString scannedCodeProblem(const QString& code) {
    if (code.size() > maxScannedCodeLength)
        return QStringLiteral("That code is %1 characters long; a SKU or barcode has at most %2. Scan it again.")
            .arg(QString::number(code.size()), QString::number(maxScannedCodeLength));
    for (const QChar ch : code) {
        if (ch.category() == QChar::Other_Control)
            return QStringLiteral("That code holds control characters (a misread, or a scanner sending "
                                  "extra keys). Scan it again or type it.");
    }
    return {};
}

// An invalid answer, as from a dismissed dialog, reads as empty text and ends as cancel, and so
// does any unknown word.
UnknownBarcodeAction unknownBarcodeActionFrom(const QVariant& answer) {
    const QString text = answer.toString();
    if (text == QLatin1String("createItem"))
        return UnknownBarcodeAction::createItem;
    if (text == QLatin1String("addToJob"))
        return UnknownBarcodeAction::addToJob;
    if (text == QLatin1String("searchCatalog"))
        return UnknownBarcodeAction::searchCatalog;
    return UnknownBarcodeAction::cancel;
}

// A cancelled dialog and a blank entry both give no value, so a returned code is trimmed and never
// empty.
QCoro::Task<std::optional<QString>> scanOrEnterBarcode() {
    const QString name = QString::fromLatin1(barcodeDialogName);
    const QVariantMap args;
    const QVariant answer = co_await uiServices().dialogs->open(name, args);
    std::optional<QString> code;
    if (answer.isValid()) {
        const QString text = answer.toString().trimmed();
        if (!text.isEmpty())
            code = text;
    }
    co_return code;
}

QCoro::Task<QList<InventoryItem>> findItemsBySku(QString organizationId, QString code) {
    // One exact, case-insensitive filter (wildcards taken literally): a short SKU contained in
    // many others is still found, and a variation's own SKU is a code like any other.
    const QString lowerCode = code.toLower();
    ItemsRepository repository;
    ListItemsQuery exact;
    exact.organizationId = organizationId;
    exact.limit = skuPageSize;
    exact.entireCatalog = true;
    exact.exactSku = code;
    exact.withVariations = true;
    const QList<InventoryItem> page = co_await repository.listItems(exact);
    QList<InventoryItem> matches;
    // The rows are compared once more here, so only whole SKUs remain: "ab-1" keeps AB-1 but not
    // AB-10.
    for (const InventoryItem& item : page) {
        if (skuEquals(item, lowerCode))
            matches.append(item);
    }
    co_return matches;
}

namespace {

// The code becomes the caller's search.
void searchFor(const QString& code, BarcodeSearchInput* input, const BarcodeSearchRoutine& search) {
    // The text is set before the search runs. The routine may be empty, and then filling the input
    // is all that happens.
    input->setSearchInputText(code);
    if (search)
        search(code);
}

QCoro::Task<ProductLookupResult> lookUpProduct(state::Container* container, QString code) {
    // Modal while the product databases answer (both at once, 6 s at most), so no second
    // choice starts meanwhile; "Skip" goes on without a name.
    auto skip = std::make_shared<ProductLookupSkip>();
    ProgressScope progress(QStringLiteral("Looking up product\u2026"));
    // The lambda holds its own reference to skip, so the object lives until both the button and
    // the lookup have let go of it.
    progress.allowSkip([skip] { skip->skip(); });
    const std::shared_ptr<ProductLookupService> service = container->read(productLookupServiceProvider);
    co_return co_await service->lookupBarcode(code, skip);
}

// Tries the outcomes in order: one match opens the item, several become a search, none leads to
// the dialog for unknown codes. container and input are plain pointers used again after waits, so
// they must live at least as long as page. Exceptions are left to applyBarcodeLookup.
QCoro::Task<> resolveBarcode(QString code, QPointer<ScreenState> page, BarcodeSearchRoutine search,
                             state::Container* container, BarcodeSearchInput* input) {
    const std::optional<Membership> membership = container->read(currentMembershipProvider);
    if (!membership)
        co_return;
    const QString organizationId = membership->organizationId();
    const QList<InventoryItem> matches = co_await findItemsBySku(organizationId, code);
    // The page may have been closed during the wait; the QPointer is then null and nothing more is
    // shown.
    if (!page)
        co_return;
    Notices* notices = uiServices().notices;
    if (matches.size() == 1) {
        page->push(Routes::item(matches.first().id()));
        co_return;
    }
    if (matches.size() > 1) {
        searchFor(code, input, search);
        notices->show(QStringLiteral("Multiple matches \u2014 refine search for ") + quoted(code));
        co_return;
    }
    {
        // Deleted a moment ago (on another device, or in another window): say so beside the
        // choices for an unknown code, which include making it again.
        ItemsRepository repository;
        ListItemsQuery gone;
        gone.organizationId = organizationId;
        // One row is enough to know that the code was deleted and under which name.
        gone.limit = 1;
        gone.entireCatalog = true;
        gone.exactSku = code;
        gone.withVariations = true;
        gone.deletedOnly = true;
        const QList<InventoryItem> deleted = co_await repository.listItems(gone);
        if (!page)
            co_return;
        // Both values go in through one arg call, so an item name that itself contains "%2" is not
        // filled in a second time.
        if (!deleted.isEmpty())
            notices->show(QStringLiteral("%1 (SKU %2) was deleted.").arg(deleted.first().name(), quoted(code)));
    }
    const QString dialogName = QString::fromLatin1(unknownBarcodeDialogName);
    QVariantMap args;
    args.insert(QStringLiteral("code"), code);
    // The dialog is told whether creating is allowed, and the right is tested again once it
    // answers. Both use the membership copied at the start.
    args.insert(QStringLiteral("mayCreateItem"), membership->canManageItems());
    const QVariant answer = co_await uiServices().dialogs->open(dialogName, args);
    if (!page)
        co_return;
    const UnknownBarcodeAction action = unknownBarcodeActionFrom(answer);
    switch (action) {
    case UnknownBarcodeAction::createItem: {
        if (!membership->canManageItems())
            co_return;
        const ProductLookupResult product = co_await lookUpProduct(container, code);
        if (!page)
            co_return;
        Routes::NewItemArgs newItem;
        newItem.sku = code;
        newItem.name = product.bestName();
        page->push(Routes::newItem(newItem));
        co_return;
    }
    case UnknownBarcodeAction::addToJob: {
        const ProductLookupResult product = co_await lookUpProduct(container, code);
        if (!page)
            co_return;
        // Left empty on purpose: the sheet is given the code and the name that was found, but no
        // job.
        const std::optional<QString> noJob;
        const std::optional<QString> sku = code;
        const std::optional<QString> best = product.bestName();
        co_await showAdhocMaterialSheet(noJob, sku, best);
        co_return;
    }
    case UnknownBarcodeAction::searchCatalog:
        // Widened first, so that the search started on the next line already covers the whole
        // inventory.
        input->widenSearchToWholeInventory();
        searchFor(code, input, search);
        notices->show(QStringLiteral("Showing search for ") + quoted(code));
        co_return;
    case UnknownBarcodeAction::cancel:
        co_return;
    }
}

}  // namespace

// shownItemId is the item the page already displays; scanning its code again then does nothing
// instead of stacking a second copy of the page.
QCoro::Task<> openScannedCode(QString code, QPointer<ScreenState> page, state::Container* container,
                              QString shownItemId) {
    const QString cleanCode = code.trimmed();
    if (cleanCode.isEmpty() || !page)
        co_return;
    const QString problem = scannedCodeProblem(cleanCode);
    if (!problem.isEmpty()) {
        uiServices().notices->show(problem);
        co_return;
    }
    const std::optional<Membership> membership = container->read(currentMembershipProvider);
    if (!membership)
        co_return;
    QList<InventoryItem> matches;
    // Only the lookup is inside the try, so an error while navigating is not reported as a failed
    // lookup.
    try {
        matches = co_await findItemsBySku(membership->organizationId(), cleanCode);
    } catch (...) {
        if (page)
            showFailureNotice(QStringLiteral("Lookup failed: "), std::current_exception());
        co_return;
    }
    if (!page)
        co_return;
    if (matches.size() == 1) {
        if (matches.first().id() != shownItemId)
            page->push(Routes::item(matches.first().id()));
        co_return;
    }
    // Reached with no match or with several, since neither points to one item. The code is handed
    // over as a search request before the navigation starts.
    container->notifier(homeSearchRequestProvider).ask(cleanCode);
    // Back to the home below when the page was opened from it, so Back still leads where it
    // did; a fresh home otherwise.
    Router& router = container->notifier(routerProvider);
    const QVariantList pages = router.pages();
    // The first entry is the bottom of the page stack. With /home and two item pages above it the
    // depth is 3, so two pops leave the existing home page.
    if (!pages.isEmpty() && pages.first().toMap().value(QStringLiteral("location")).toString() == QLatin1String("/home")) {
        while (router.depth() > 1)
            router.pop();
    } else {
        router.go(QStringLiteral("/home"));
    }
}

QCoro::Task<> applyBarcodeLookup(QString code, QPointer<ScreenState> page, BarcodeSearchRoutine search,
                                 state::Container* container, BarcodeSearchInput* input) {
    const QString cleanCode = code.trimmed();
    if (cleanCode.isEmpty() || !page)
        co_return;
    // A misread can carry control characters or thousands of characters: say so rather
    // than look up something else.
    const QString problem = scannedCodeProblem(cleanCode);
    if (!problem.isEmpty()) {
        uiServices().notices->show(problem);
        co_return;
    }
    try {
        // The catch covers the whole chain, including the dialog, the product lookup and the
        // material sheet, so their failures also appear as "Lookup failed". If the page has gone
        // meanwhile, the error is dropped silently.
        co_await resolveBarcode(cleanCode, page, search, container, input);
    } catch (...) {
        if (page)
            showFailureNotice(QStringLiteral("Lookup failed: "), std::current_exception());
    }
}

}  // namespace corvane
