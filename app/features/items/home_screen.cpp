/*
 * Holds the actions side of the home screen: search, filters, barcode lookups, refreshes and the
 * menu. The wanted search and filters live in this object and are pushed to the catalog notifier,
 * while changes in the watched providers come back as one queued recompute. Typing goes through
 * the debounce timer; Return, clearing and scanned codes go through applySearchNow, which stops
 * that timer first. A catalog holder may be replaced by an empty one, so reapplyFilters compares
 * it with the wanted values and pushes them again. Coroutines that use the screen after a wait
 * first check that it still exists.
 */
#include "features/items/home_screen.h"

#include "core/qml_property.h"
#include "core/router/router.h"
#include "core/services/dialogs.h"
#include "core/services/notices.h"
#include "core/services/services.h"
#include "data/sidebar/sidebar_providers.h"
#include "data/items/paged_items.h"
#include "data/cart/cart_provider.h"
#include "data/folders/folder_tree.h"
#include "data/orgs/org_provider.h"
#include "data/feature_flags.h"
#include "core/state/settled.h"
#include "data/stock/adjust_request.h"
#include "data/reports/inventory_import_export.h"

#include <QJsonObject>
#include <QPointer>

#include <QSet>

#include <functional>
#include <utility>
#include <vector>

namespace corvane {

// --- HomeScreenState ---

HomeScreenState::HomeScreenState(QObject* parent) : ScreenState(parent) {
    start();
}

HomeScreenState::HomeScreenState(state::Container* container, QObject* parent) : ScreenState(container, parent) {
    start();
}

HomeScreenState::~HomeScreenState() = default;

// Held values are copied before the watchers are set, so reapplyFilters compares the catalog with
// its own search and not with the empty defaults, which would wipe it. The waiting search request
// comes after that, so a code scanned elsewhere replaces the held search.
void HomeScreenState::start() {
    debounce_.setSingleShot(true);
    debounce_.setInterval(searchDelayMs);
    // The text is read when the timer fires, not when it was started, so the search uses what the
    // field holds by then.
    connect(&debounce_, &QTimer::timeout, this, [this]() { applySearchNow(cleanSearchText(searchText_)); });
    // A screen made again for the same catalog (the sidebar and "All folders" open a fresh
    // "/home") goes on with the search and filters the catalog holds.
    if (container().contains(homeCatalogProvider.key())) {
        const HomeCatalogState& held = container().read(homeCatalogProvider);
        searchText_ = held.search;
        // searchText_ is what the field shows, appliedSearch_ what the catalog was last given.
        // Both start equal here, so no push is due.
        appliedSearch_ = held.search;
        lowStockWanted_ = held.lowStockOnly;
        wholeInventoryWanted_ = held.wholeInventory;
    }
    // The value is ignored, which lets one generic lambda serve providers of different types.
    const auto again = [this](const auto&) { scheduleRecompute(); };
    // Listeners only schedule: subscribing or unsubscribing from inside the container's
    // notification would change the lists it is walking.
    watch(currentMembershipProvider, again);
    watch(catalogScopeProvider, again);
    // reapplyFilters goes first so that its queued push runs ahead of a recompute queued by the
    // same notification.
    watch(homeCatalogProvider, [this](const HomeCatalogState&) {
        reapplyFilters();
        scheduleRecompute();
    });
    watch(foldersProvider, again);
    watch(unfiledItemsProvider, again);
    watch(cartProvider, again);
    watch(homeSearchRequestProvider, [this](const std::optional<QString>& code) {
        if (code)
            QMetaObject::invokeMethod(this, [this] { takeSearchRequest(); }, Qt::QueuedConnection);
    });
    // A request made before this screen existed raised no notification here, so it is looked for
    // once directly.
    takeSearchRequest();
    recompute();
}

// May be called with nothing waiting; the search then stays as it is. Filling the field does not
// start the debounce, so the code is searched once, by the direct call.
void HomeScreenState::takeSearchRequest() {
    const std::optional<QString> code = container().notifier(homeSearchRequestProvider).take();
    if (!code)
        return;
    setSearchInputText(*code);
    applySearchNow(*code);
}

// Keeps one subscription to the folder figures of the current organization. For the same id an
// active subscription is kept; otherwise the old one is dropped before a new one is made. Without
// a membership the id is empty and nothing is listened to.
void HomeScreenState::listenToOrgLists() {
    const QString orgId = currentOrgIdOf(container().read(currentMembershipProvider)).value_or(QString());
    if (orgId == orgId_ && statsSub_.active())
        return;
    orgId_ = orgId;
    statsSub_.reset();
    if (!orgId.isEmpty())
        statsSub_ = container().listen(folderStatisticsForOrgProvider(orgId), [this](const auto&) { scheduleRecompute(); });
}

// Looked up on each use and not stored, since the container may make the notifier again and a kept
// pointer would then dangle.
HomeCatalogNotifier* HomeScreenState::catalog() {
    return &container().notifier(homeCatalogProvider);
}

// A new catalog holder (made again once nothing held it) starts with no search and the filter
// off: give it what the field and the chip show. Edits and live updates refresh the holder
// in place and keep both.
void HomeScreenState::reapplyFilters() {
    const HomeCatalogState& s = container().read(homeCatalogProvider);
    if (debounce_.isActive())
        return;  // the pending search will set it
    // This check also ends the circle: the push below changes the catalog, the catalog notifies,
    // and the next call finds equal values and stops.
    if (s.search == appliedSearch_ && s.lowStockOnly == lowStockWanted_ && s.wholeInventory == wholeInventoryWanted_)
        return;
    QMetaObject::invokeMethod(
        this,
        [this]() {
            // The wanted values are read and compared when the queued call runs, so a change made
            // in between is the one pushed, and a value already set is not sent twice.
            HomeCatalogNotifier* n = catalog();
            if (n->state().wholeInventory != wholeInventoryWanted_)
                n->changeWholeInventory(wholeInventoryWanted_);
            if (n->state().search != appliedSearch_)
                n->changeSearch(appliedSearch_);
            if (n->state().lowStockOnly != lowStockWanted_)
                n->changeLowStockOnly(lowStockWanted_);
        },
        Qt::QueuedConnection);
}

// Folds many changes into one recompute: if five providers notify before the event loop turns, the
// first queues the call and the other four return at the flag.
void HomeScreenState::scheduleRecompute() {
    if (recomputeScheduled_)
        return;
    recomputeScheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this]() {
            // Cleared before recompute runs, so a change arriving during it can queue another.
            // Clearing it afterwards would lose that change.
            recomputeScheduled_ = false;
            recompute();
        },
        Qt::QueuedConnection);
}

// Goes by the field's text and not by appliedSearch_, so it is already true while a typed search
// waits for the timer. A text of spaces alone does not count.
bool HomeScreenState::filtering() const {
    return !cleanSearchText(searchText_).trimmed().isEmpty() || lowStockWanted_;
}

bool HomeScreenState::showManageItems() const {
    return mayManageItems() && homeScopeOf(scope_) == HomeScope::Folder && groupCount_ > 0;
}

// The field changes at once, the catalog only when the timer fires. Typing "a" and then "ab" 200
// ms later gives one search, for "ab", 550 ms after the first key.
void HomeScreenState::setSearchText(const QString& text) {
    if (text == searchText_)
        return;
    searchText_ = text;
    emit searchTextChanged();
    debounce_.start();  // replaces any pending search
    scheduleRecompute();
}

// The timer is stopped first, or a pending search would run after this one. appliedSearch_ is set
// before the catalog is told, so the notification that follows finds both equal in reapplyFilters.
void HomeScreenState::applySearchNow(const QString& text) {
    debounce_.stop();
    appliedSearch_ = text;
    catalog()->changeSearch(text);
    scheduleRecompute();
}

void HomeScreenState::scanBarcode() {
    spawn(scanBarcodeFlow());
}

// Unlike setSearchText this does not start the debounce; running the search is left to the caller.
void HomeScreenState::setSearchInputText(const QString& text) {
    if (text == searchText_)
        return;
    searchText_ = text;
    emit searchTextChanged();
    scheduleRecompute();
}

QCoro::Task<> HomeScreenState::scanBarcodeFlow() {
    const QPointer<ScreenState> page(this);
    const std::optional<QString> code = co_await scanOrEnterBarcode();
    if (!code || !page)
        co_return;
    // May be called after further waits, so it reaches the screen through the guarded pointer and
    // does nothing once the screen is gone.
    BarcodeSearchRoutine search = [page](const QString& text) {
        if (auto* home = qobject_cast<HomeScreenState*>(page.data()))
            home->applySearchNow(text);
    };
    state::Container* c = &container();
    BarcodeSearchInput* input = this;
    const QString scanned = *code;
    co_await applyBarcodeLookup(scanned, page, search, c, input);
}

// The code is taken by value because a coroutine can outlive its caller's string. A code without a
// problem is shown and searched before the lookup answers; one with a problem leaves the search
// alone but still goes to the lookup.
QCoro::Task<> HomeScreenState::scannedFlow(QString raw) {
    const QPointer<ScreenState> page(this);
    const QString code = raw.trimmed();
    if (code.isEmpty())
        co_return;
    if (scannedCodeProblem(code).isEmpty()) {
        setSearchInputText(code);
        applySearchNow(code);
    }
    BarcodeSearchRoutine search = [page](const QString& text) {
        if (auto* home = qobject_cast<HomeScreenState*>(page.data()))
            home->applySearchNow(text);
    };
    state::Container* c = &container();
    BarcodeSearchInput* input = this;
    co_await applyBarcodeLookup(code, page, search, c, input);
}

void HomeScreenState::searchNow() {
    applySearchNow(cleanSearchText(searchText_));
}

// The signal depends on a change of text, but the empty search is sent regardless: the user may
// have just deleted the text by hand while the catalog still holds the old search.
void HomeScreenState::clearSearch() {
    const bool changedText = !searchText_.isEmpty();
    searchText_.clear();
    if (changedText)
        emit searchTextChanged();
    applySearchNow(QStringLiteral(""));
}

// The whole-inventory choice stays, as it only widens a filter and hides nothing itself.
void HomeScreenState::clearFilters() {
    clearSearch();
    if (lowStockWanted_)
        setLowStockOnly(false);
}

void HomeScreenState::setLowStockOnly(bool on) {
    if (on == lowStockWanted_)
        return;
    // Set before the catalog is told, so that reapplyFilters, woken by the change, sees no
    // difference. setWholeInventory keeps the same order.
    lowStockWanted_ = on;
    catalog()->changeLowStockOnly(on);
    scheduleRecompute();
}

void HomeScreenState::setWholeInventory(bool on) {
    if (on == wholeInventoryWanted_)
        return;
    wholeInventoryWanted_ = on;
    catalog()->changeWholeInventory(on);
    scheduleRecompute();
}

void HomeScreenState::loadMoreLoose() {
    container().notifier(unfiledItemsProvider).requestMore();
}

void HomeScreenState::setNarrow(bool narrow) {
    if (narrow == narrow_)
        return;
    narrow_ = narrow;
    // menuEntries shares this signal and is built from narrow_, so the menu follows without a
    // recompute.
    emit changed();
}

QVariantList HomeScreenState::menuEntries() const {
    return homeMenuEntries({.narrow = narrow_,
                            .hasMembership = hasMembership(),
                            .mayManageFolders = mayManageFolders(),
                            .showManageItems = showManageItems(),
                            .mayViewHistory = mayViewHistory(),
                            .mayTransfer = mayTransfer(),
                            .mayCount = mayAdjust(),
                            .isAdmin = isAdmin()});
}

namespace {
// The menu's file and report actions run on their own; the menu does not wait for them.
void startFileAction(state::Container& c, const QString& value, const CatalogScope& scope) {
    // Static, so the clock is still there for spawned exports that go on after this function has
    // returned.
    static const Clock clock = [] { return QDateTime::currentDateTime(); };
    state::Container* container = &c;
    // A value that matches no branch does nothing, which is why menuChosen can pass on whatever it
    // did not handle itself.
    if (value == QLatin1String("export_csv") || value == QLatin1String("csv_template")) {
        const bool templateOnly = value == QLatin1String("csv_template");
        spawn(exportInventoryCsv(container, templateOnly));
    } else if (value == QLatin1String("import_csv")) {
        spawn(importInventoryCsv(container));
    } else if (value == QLatin1String("low_stock_pdf") || value == QLatin1String("low_stock_pdf_save")) {
        const PdfOutput output = value.endsWith(QLatin1String("_save")) ? PdfOutput::Save : PdfOutput::Preview;
        spawn(exportLowStockPdf(container, clock, output));
    } else if (value == QLatin1String("pdf") || value == QLatin1String("pdf_save")) {
        const PdfOutput output = value.endsWith(QLatin1String("_save")) ? PdfOutput::Save : PdfOutput::Preview;
        // At the root both stay empty. An open folder gives its id even while the folder list is
        // loading; only the name is then missing.
        std::optional<QString> folderId;
        std::optional<QString> folderName;
        if (homeScopeOf(scope) == HomeScope::Folder) {
            folderId = scope.folderId();
            const auto& folders = c.read(foldersProvider);
            if (folders.hasValue()) {
                for (const InventoryFolder& f : folders.value()) {
                    if (f.id() == *folderId)
                        folderName = f.name();
                }
            }
        } else if (homeScopeOf(scope) == HomeScope::Unfiled) {
            folderName = QStringLiteral("Items not in a folder");
        }
        spawn(exportInventoryPdf(container, folderId, folderName, clock, output));
    }
}
}  // namespace

void HomeScreenState::menuChosen(const QString& value) {
    // Values that do no more than open a route. Those that depend on the open folder or start a
    // file action are handled outside this table.
    static const QHash<QString, QString> pushes{{"settings", "/settings"},    {"folders", "/folders"},
                                                {"manage_items", "/items/manage"}, {"team", "/members"},
                                                {"history", "/history"},       {"jobs", "/jobs"},
                                                {"shop_station", "/shop-station"}, {"receipts", "/receipts"}};
    if (value == QLatin1String("all_folders")) {
        allFolders();
    } else if (value == QLatin1String("stock_count")) {
        // The folder shown is the one the count starts from.
        std::optional<QString> folderId;
        if (homeScopeOf(scope_) == HomeScope::Folder)
            folderId = scope_.folderId();
        push(Routes::stockCount(folderId));
    } else if (const auto it = pushes.constFind(value); it != pushes.constEnd())
        push(*it);
    else
        startFileAction(container(), value, scope_);
}

// Leaves the catalog's items alone: reload loads them anew afterwards, while refreshAfterWrite
// refreshes them in place.
void HomeScreenState::invalidateShownLists() {
    state::Container& c = container();
    c.invalidate(foldersProvider);
    c.invalidate(unfiledItemsProvider);
    // The folder figures must follow moves and adjustments even without live updates.
    if (!orgId_.isEmpty())
        c.invalidate(folderStatisticsForOrgProvider(orgId_));
}

QCoro::Task<> HomeScreenState::reload() {
    const Alive alive(this);
    // The flag spans the catalog's reload only; the lists dropped below are not waited for.
    refreshing_ = true;
    emit refreshingChanged();
    invalidateShownLists();
    co_await catalog()->reload();
    if (!alive)
        co_return;
    refreshing_ = false;
    emit refreshingChanged();
}

// Nothing here uses the screen after the wait, so no Alive check is needed.
QCoro::Task<> HomeScreenState::refreshAfterWrite(QString itemId) {
    invalidateShownLists();
    QSet<QString> named;
    named.insert(itemId);
    TouchedItems touched = named;
    co_await catalog()->refreshInPlace(std::move(touched));
}

}  // namespace corvane
