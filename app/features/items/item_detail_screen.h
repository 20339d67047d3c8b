#pragma once

// One catalog item's page: photo and stock figure with the stock buttons, its variations (or
// its parent), details and quantity history, and the item's actions.

#include "core/screen_state.h"
#include "core/state/watch.h"
#include "shared/models/item.h"
#include "shared/models/membership.h"
#include "shared/models/quantity_event.h"

#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace corvane {


// What the viewer may do on the page (all false without a membership).
struct ItemDetailFlags {
    bool manageImages = false;
    bool adjustHere = false;
    bool transferHere = false;
    bool manageItems = false;
    bool transfer = false;
    bool viewHistory = false;
};
ItemDetailFlags itemDetailFlags(const std::optional<Membership>& membership, const InventoryItem& item);

// The figure a parent shows: the sum of its live variations, low when any of them is; an
// item without variations shows its own.
struct StockFigure {
    qint64 quantity = 0;
    bool low = false;
};
StockFigure stockFigure(const InventoryItem& item, const QList<InventoryItem>& variations);

// One history row: "+5  →  255" and "Jan 5, 2026 3:07 PM · note".
QString historyTitle(const QuantityEvent& event);
QString historySubtitle(const QuantityEvent& event);

// A failed delete's notice, with the migration hint when the backend lacks the procedure.
QString deleteFailureText(const QString& error);

class ItemDetailState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString itemId READ itemId WRITE setItemId NOTIFY itemIdChanged)
    // "loading", "error" or "ready"
    Q_PROPERTY(QString phase READ phase NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString loadError READ loadError NOTIFY changed)
    Q_PROPERTY(QVariantMap item READ itemMap NOTIFY changed)
    Q_PROPERTY(QVariantMap flags READ flagsMap NOTIFY changed)
    Q_PROPERTY(QString quantityText READ quantityText NOTIFY changed)
    Q_PROPERTY(bool low READ low NOTIFY changed)
    Q_PROPERTY(bool hasVariations READ hasVariations NOTIFY changed)
    Q_PROPERTY(bool isVariation READ isVariation NOTIFY changed)
    Q_PROPERTY(bool showManageAll READ showManageAll NOTIFY changed)
    Q_PROPERTY(bool canPrintLabels READ canPrintLabels NOTIFY changed)
    // Variations: rows {id, label, price, quantity, low}; "loading"/"error"/"ready".
    Q_PROPERTY(QVariantList variations READ variations NOTIFY changed)
    Q_PROPERTY(QString variationsPhase READ variationsPhase NOTIFY changed)
    Q_PROPERTY(QString variationsError READ variationsError NOTIFY changed)
    Q_PROPERTY(QString variationsTotal READ variationsTotal NOTIFY changed)
    // History rows {id, up, title, subtitle, undone, undoneText, undoOfText, canUndo}.
    Q_PROPERTY(QVariantList history READ history NOTIFY changed)
    Q_PROPERTY(QString historyPhase READ historyPhase NOTIFY changed)
    Q_PROPERTY(QString historyError READ historyError NOTIFY changed)
    // The history entry whose undo is on its way, or empty.
    Q_PROPERTY(QString undoingId READ undoingId NOTIFY changed)
    // Details: {label, value} rows after the folder row.
    Q_PROPERTY(QVariantList details READ details NOTIFY changed)
    Q_PROPERTY(QString folderText READ folderText NOTIFY changed)
    Q_PROPERTY(bool folderLink READ folderLink NOTIFY changed)
    Q_PROPERTY(bool photoBusy READ photoBusy NOTIFY changed)

public:
    explicit ItemDetailState(QObject* parent = nullptr);
    ItemDetailState(state::Container* container, QObject* parent);

    QString itemId() const { return itemId_; }
    void setItemId(const QString& id);

    QString phase() const;
    QString title() const;
    QString loadError() const;
    QVariantMap itemMap() const;
    QVariantMap flagsMap() const;
    QString quantityText() const;
    bool low() const;
    bool hasVariations() const;
    bool isVariation() const;
    bool showManageAll() const;
    bool canPrintLabels() const;
    QVariantList variations() const;
    QString variationsPhase() const;
    QString variationsError() const;
    QString variationsTotal() const;
    QVariantList history() const;
    QString historyPhase() const;
    QString historyError() const;
    QString undoingId() const { return undoingId_; }
    QVariantList details() const;
    QString folderText() const;
    bool folderLink() const;
    bool photoBusy() const { return photoBusy_; }

    // The loaded item, when there is one to act on.
    std::optional<InventoryItem> shownItem() const;
    ItemDetailFlags flags() const;

    Q_INVOKABLE void addVariation();
    Q_INVOKABLE void addToCart();
    // A scanner's code: its item opens, or home shows it as the search.
    Q_INVOKABLE void scanned(const QString& code);
    Q_INVOKABLE void adjust(int mode);
    Q_INVOKABLE void changePhoto();
    Q_INVOKABLE void removePhoto();
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void showTransferDialog();
    Q_INVOKABLE void printLabels();
    Q_INVOKABLE void saveLabelsPdf();
    Q_INVOKABLE void edit();
    Q_INVOKABLE void openFolder();
    Q_INVOKABLE void openVariation(const QString& id);
    Q_INVOKABLE void openParent();
    Q_INVOKABLE void manageAll();
    Q_INVOKABLE void inventoryList();
    // "Undo" on a history entry.
    Q_INVOKABLE void undoEntry(const QString& eventId);

    QCoro::Task<> addVariationFlow();
    QCoro::Task<> addToCartFlow();
    QCoro::Task<> adjustFlow(int mode);
    QCoro::Task<> changePhotoFlow();
    QCoro::Task<> removePhotoFlow();
    QCoro::Task<> deleteFlow();
    QCoro::Task<> transferFlow();
    QCoro::Task<> printLabelsFlow(bool save = false);
    QCoro::Task<> undoEntryFlow(QString eventId);

signals:
    void itemIdChanged();
    void changed();

private:
    void setPhotoBusy(bool busy);
    // Ends a photo change or removal: the failure as a notice, else a refresh and `done`.
    // `failure` (when set) is told after `prefix`.
    void finishPhotoStep(const QString& prefix, std::exception_ptr failure, bool changedPhoto, const QString& orgId,
                         const QString& done);
    void follow();
    // After a change of the item or its stock: this page's values and every catalog view.
    void refreshAfterChange(bool history);

    QString itemId_;
    std::vector<state::Subscription> followed_;
    bool actionRunning_ = false;
    bool photoBusy_ = false;
    QString undoingId_;
};

}  // namespace corvane
