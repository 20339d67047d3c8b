#pragma once
// Moving stock of one item straight to another inventory, without the cart. Sending the whole
// quantity on hand moves the item itself; less leaves the rest here and the backend creates a
// copy at the destination. The state checks the input, loads the destination's folders and
// runs the one backend call; the dialog closes with the call's result map.

#include "core/screen_state.h"
#include "core/spawn.h"
#include "data/cart/transfer_inputs.h"
#include "shared/models/folder.h"
#include "shared/models/item.h"

#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

namespace corvane {

class TransferItemDialogState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    // The item as a backend map ("id", "organization_id", "name", "quantity", ...); its
    // quantity and inventory are read once, when set.
    Q_PROPERTY(QVariantMap item READ item WRITE setItem NOTIFY itemChanged)
    Q_PROPERTY(QString itemName READ itemName NOTIFY itemChanged)
    Q_PROPERTY(int quantityOnHand READ quantityOnHand NOTIFY itemChanged)
    Q_PROPERTY(QString quantityText READ quantityText WRITE setQuantityText NOTIFY quantityTextChanged)
    Q_PROPERTY(QString quantityHelper READ quantityHelper NOTIFY itemChanged)
    // [{id, label}]: every inventory of the user other than the item's own.
    Q_PROPERTY(QVariantList targets READ targets NOTIFY targetsChanged)
    // The destination's organization id; empty while none is chosen.
    Q_PROPERTY(QString destinationId READ destinationId NOTIFY destinationChanged)
    // The chosen folder's id; empty: unfiled.
    Q_PROPERTY(QString folderId READ folderId WRITE setFolderId NOTIFY folderChanged)
    // [{id, label}] for the folder chooser: "—" alone without a destination.
    Q_PROPERTY(QVariantList folderChoices READ folderChoices NOTIFY foldersChanged)
    Q_PROPERTY(bool loadingFolders READ loadingFolders NOTIFY foldersChanged)
    Q_PROPERTY(QString folderHelper READ folderHelper NOTIFY destinationChanged)
    // The transfer went through: nothing in the dialog may act again while it closes.
    Q_PROPERTY(bool finished READ isFinished NOTIFY finishedChanged)
    Q_PROPERTY(bool transferEnabled READ transferEnabled NOTIFY controlsChanged)

public:
    explicit TransferItemDialogState(QObject* parent = nullptr);
    TransferItemDialogState(state::Container* container, QObject* parent);

    QVariantMap item() const { return item_; }
    void setItem(const QVariantMap& item);
    QString itemName() const { return item_.value(QStringLiteral("name")).toString(); }
    int quantityOnHand() const { return quantity_; }
    QString quantityText() const { return quantityText_; }
    void setQuantityText(const QString& text);
    QString quantityHelper() const;
    QVariantList targets() const { return targets_; }
    QString destinationId() const { return destinationId_; }
    QString folderId() const { return folderId_; }
    void setFolderId(const QString& id);
    QVariantList folderChoices() const;
    bool loadingFolders() const { return loadingFolders_; }
    QString folderHelper() const;
    bool isFinished() const { return finished_; }
    bool transferEnabled() const { return !busy() && !finished_ && quantity_ >= 1; }

    // Picks the destination (an organization id; empty: none) and loads its folders.
    Q_INVOKABLE void chooseDestination(const QString& organizationId) { spawn(changeDestination(organizationId)); }
    // Completes once the folders of this pick are in (or failed, or another pick came first).
    QCoro::Task<> changeDestination(QString organizationId);

    // Returns at once while a transfer runs (Enter can reach a disabled button).
    Q_INVOKABLE void submit() { spawn(submitFlow()); }
    // The backend's result map after a successful transfer; none when refused or failed.
    QCoro::Task<std::optional<QVariantMap>> runSubmit();

signals:
    void itemChanged();
    void quantityTextChanged();
    void targetsChanged();
    void destinationChanged();
    void folderChanged();
    void foldersChanged();
    void finishedChanged();
    void controlsChanged();
    // The transfer went through: the dialog closes with this map.
    void transferred(const QVariantMap& result);

private:
    QCoro::Task<> submitFlow();
    void start();
    void membershipsUpdated();

    QVariantMap item_;
    QString itemId_;
    QString organizationId_;
    int quantity_ = 0;
    QString quantityText_ = QStringLiteral("1");
    QVariantList targets_;
    QString destinationId_;
    QString folderId_;
    QList<InventoryFolder> folders_;
    bool loadingFolders_ = false;
    // Counts destination picks, so a folder load that ends after a newer pick is dropped.
    int pick_ = 0;
    bool finished_ = false;
};

// Opens the transfer dialog for `item`; completes with the backend's result map ("mode",
// "quantity", ...) after a transfer, or none when the user cancelled.
QCoro::Task<std::optional<QVariantMap>> showTransferItemDialog(InventoryItem item);

}  // namespace corvane
