#pragma once

// The item form: a new catalog item or an edit of one, with a photo, a scanned or generated
// SKU and, for new items, an opening quantity booked as the first stock change.

#include "core/screen_state.h"
#include "shared/models/item.h"

#include <QByteArray>
#include <QVariantList>

#include <optional>

class InventoryFolder;

namespace corvane {

// The folder choices: "Unfiled (no folder)" first, then every folder depth-first, roots and
// children by name, each labelled with "· " once per level.
QVariantList folderChoices(const QList<InventoryFolder>& folders);

class ItemFormState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString itemId READ itemId WRITE setItemId NOTIFY changed)
    Q_PROPERTY(bool editing READ editing NOTIFY changed)
    Q_PROPERTY(bool allowed READ allowed NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QString name MEMBER name_ NOTIFY changed)
    Q_PROPERTY(QString description MEMBER description_ NOTIFY changed)
    Q_PROPERTY(QString sku MEMBER sku_ NOTIFY changed)
    Q_PROPERTY(QString tags MEMBER tags_ NOTIFY changed)
    Q_PROPERTY(QString price MEMBER price_ NOTIFY changed)
    Q_PROPERTY(QString cost MEMBER cost_ NOTIFY changed)
    Q_PROPERTY(QString source MEMBER source_ NOTIFY changed)
    Q_PROPERTY(QString minQuantity MEMBER minQuantity_ NOTIFY changed)
    Q_PROPERTY(QString openingQuantity MEMBER openingQuantity_ NOTIFY changed)
    Q_PROPERTY(QString folderId MEMBER folderId_ NOTIFY changed)
    Q_PROPERTY(QVariantList folderChoices READ folderChoicesList NOTIFY changed)
    Q_PROPERTY(QString existingImagePath READ existingImagePath NOTIFY changed)
    Q_PROPERTY(bool hasPickedPhoto READ hasPickedPhoto NOTIFY changed)
    // The picked photo shown from memory until it is uploaded.
    Q_PROPERTY(QString pickedPhotoUrl READ pickedPhotoUrl NOTIFY changed)
    Q_PROPERTY(bool photoRemoved READ photoRemoved NOTIFY changed)

public:
    explicit ItemFormState(QObject* parent = nullptr);
    ItemFormState(state::Container* container, QObject* parent);

    QString itemId() const { return itemId_; }
    void setItemId(const QString& id);
    bool editing() const { return !itemId_.isEmpty(); }
    bool allowed() const;
    bool loading() const { return loading_; }
    bool saving() const { return busy(); }
    QVariantList folderChoicesList() const;
    QString existingImagePath() const { return existingImagePath_; }
    bool hasPickedPhoto() const { return !pickedPhoto_.isEmpty(); }
    QString pickedPhotoUrl() const;
    bool photoRemoved() const { return photoRemoved_; }

    // Query parameters of "/items/new": each applied when not blank.
    Q_INVOKABLE void preset(const QVariant& folderId, const QVariant& sku, const QVariant& name);
    Q_INVOKABLE void pickPhoto();
    Q_INVOKABLE void removePhoto();
    Q_INVOKABLE void scanIntoSku();
    Q_INVOKABLE void generateSku();
    Q_INVOKABLE void save();
    Q_INVOKABLE void deleteItem();

    QCoro::Task<> load();
    QCoro::Task<> pickPhotoFlow();
    QCoro::Task<> scanIntoSkuFlow();
    QCoro::Task<> generateSkuFlow();
    QCoro::Task<> saveFlow();
    QCoro::Task<> deleteFlow();
    // For tests: a photo as if picked and processed.
    void setPickedPhoto(const QByteArray& jpeg);

signals:
    void changed();

private:
    QCoro::Task<> createSteps(QString organizationId);
    QCoro::Task<> editSteps(QString organizationId);

    QString itemId_;
    QString name_, description_, sku_, tags_, price_, cost_, source_;
    QString minQuantity_ = QStringLiteral("0");
    QString openingQuantity_ = QStringLiteral("0");
    QString folderId_;
    QString existingImagePath_;
    QByteArray pickedPhoto_;
    bool photoRemoved_ = false;
    bool loading_ = false;
    bool sideBusy_ = false;  // a photo, scan or SKU step runs
    // A create that failed after the item existed: Save finishes only what is left, so a
    // retry never makes a second item nor books the opening stock twice.
    QString createdId_;
    bool createdPhotoDone_ = false;
    QString openingRequestId_;
};

}  // namespace corvane
