#pragma once

// The item form: a new catalog item or an edit of one, with a photo, a scanned or generated
// SKU and, for new items, an opening quantity booked as the first stock change.

#include "core/screen_state.h"
#include "shared/models/item.h"

#include <QByteArray>
#include <QJsonObject>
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
    Q_PROPERTY(QString name MEMBER name_ WRITE setName NOTIFY changed)
    Q_PROPERTY(QString description MEMBER description_ WRITE setDescription NOTIFY changed)
    Q_PROPERTY(QString sku MEMBER sku_ WRITE setSku NOTIFY changed)
    Q_PROPERTY(QString tags MEMBER tags_ WRITE setTags NOTIFY changed)
    Q_PROPERTY(QString price MEMBER price_ WRITE setPrice NOTIFY changed)
    Q_PROPERTY(QString cost MEMBER cost_ WRITE setCost NOTIFY changed)
    Q_PROPERTY(QString source MEMBER source_ WRITE setSource NOTIFY changed)
    Q_PROPERTY(QString minQuantity MEMBER minQuantity_ WRITE setMinQuantity NOTIFY changed)
    Q_PROPERTY(QString openingQuantity MEMBER openingQuantity_ WRITE setOpeningQuantity NOTIFY changed)
    Q_PROPERTY(QString folderId MEMBER folderId_ WRITE setFolderId NOTIFY changed)
    Q_PROPERTY(QVariantList folderChoices READ folderChoicesList NOTIFY changed)
    Q_PROPERTY(QString existingImagePath READ existingImagePath NOTIFY changed)
    Q_PROPERTY(bool hasPickedPhoto READ hasPickedPhoto NOTIFY changed)
    // The picked photo shown from memory until it is uploaded.
    Q_PROPERTY(QString pickedPhotoUrl READ pickedPhotoUrl NOTIFY changed)
    Q_PROPERTY(bool photoRemoved READ photoRemoved NOTIFY changed)
    // Which input the current error is about ("photo", "name", "price", "cost"; empty for the
    // save itself), so the form shows it there and moves the focus to it.
    Q_PROPERTY(QString errorField READ errorField NOTIFY changed)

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
    // Every input: an error shown for the form no longer holds once one changes.
    void setName(const QString& v) { setInput(name_, v); }
    void setDescription(const QString& v) { setInput(description_, v); }
    void setSku(const QString& v) { setInput(sku_, v); }
    void setTags(const QString& v) { setInput(tags_, v); }
    void setPrice(const QString& v) { setInput(price_, v); }
    void setCost(const QString& v) { setInput(cost_, v); }
    void setSource(const QString& v) { setInput(source_, v); }
    void setMinQuantity(const QString& v) { setInput(minQuantity_, v); }
    void setOpeningQuantity(const QString& v) { setInput(openingQuantity_, v); }
    void setFolderId(const QString& v) { setInput(folderId_, v); }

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
    QCoro::Task<bool> skuIsFreeOrAccepted(QString organizationId);
    QCoro::Task<> deleteFlow();
    // For tests: a photo as if picked and processed.
    void setPickedPhoto(const QByteArray& jpeg);

    QString errorField() const { return errorText().isEmpty() ? QString() : errorField_; }

signals:
    void changed();

private:
    void setInput(QString& field, const QString& value);
    void setFieldError(const QString& field, const QString& text);
    QJsonObject currentChanges() const;
    QCoro::Task<> createSteps(QString organizationId);
    QCoro::Task<> editSteps(QString organizationId);

    QString itemId_;
    QString name_, description_, sku_, tags_, price_, cost_, source_;
    QString minQuantity_ = QStringLiteral("0");
    QString openingQuantity_ = QStringLiteral("0");
    QString folderId_;
    QString existingImagePath_;
    QString loadedSku_;  // the edited item's SKU as loaded: keeping it asks nothing
    QString errorField_;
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
