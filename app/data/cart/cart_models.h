/*
 * Holds the cart as value types that QML can read: a CartState carries the cart and its lines, and
 * a line carries details of its item. Carts and lines are filled by their fromMap() and have no
 * setters, so a change on the backend shows up as new objects after a reload. QML reads copies of
 * these values, which is why the properties can be CONSTANT: a new state is a new value, not a
 * change to the old one.
 */
#pragma once
// The draft transfer cart of one inventory and its lines, as the backend returns them.

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace corvane {

class TransferCart {
    Q_GADGET
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString organizationId READ organizationId CONSTANT)
public:
    static TransferCart fromMap(const QVariantMap& map);
    QString id() const { return id_; }
    QString organizationId() const { return organizationId_; }
    QString userId() const { return userId_; }
    QString status() const { return status_; }
    QString jobName() const { return jobName_; }
    QString targetOrgId() const { return targetOrgId_; }
    QString targetFolderId() const { return targetFolderId_; }
    // QString treats null and empty as equal, so this comparison does too: carts that differ only
    // in a null or empty job name are equal.
    friend bool operator==(const TransferCart&, const TransferCart&) = default;

private:
    QString id_, organizationId_, userId_, status_, jobName_, targetOrgId_, targetFolderId_;
};

class TransferCartLine {
    Q_GADGET
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString itemId READ itemId CONSTANT)
    Q_PROPERTY(int quantity READ quantity CONSTANT)
    Q_PROPERTY(QString targetFolderId READ targetFolderId CONSTANT)
    Q_PROPERTY(QString itemName READ itemName CONSTANT)
    Q_PROPERTY(QString itemSku READ itemSku CONSTANT)
    Q_PROPERTY(QVariant itemOnHand READ itemOnHandValue CONSTANT)
public:
    static TransferCartLine fromMap(const QVariantMap& map);
    QString id() const { return id_; }
    QString cartId() const { return cartId_; }
    QString itemId() const { return itemId_; }
    int quantity() const { return quantity_; }
    QString targetFolderId() const { return targetFolderId_; }  // null: unfiled at the destination
    QString itemName() const { return itemName_; }
    QString itemSku() const { return itemSku_; }
    std::optional<int> itemOnHand() const { return itemOnHand_; }
    // An invalid QVariant reaches QML as undefined, which keeps unknown stock apart from a stock
    // of 0.
    QVariant itemOnHandValue() const { return itemOnHand_ ? QVariant(*itemOnHand_) : QVariant(); }
    friend bool operator==(const TransferCartLine&, const TransferCartLine&) = default;

private:
    QString id_, cartId_, itemId_;
    int quantity_ = 0;
    QString targetFolderId_, itemName_, itemSku_;
    // Empty when the row came without its item or without the item's quantity.
    std::optional<int> itemOnHand_;
};

class CartState {
    Q_GADGET
    Q_PROPERTY(QVariantList lines READ linesValue CONSTANT)
    Q_PROPERTY(bool loading MEMBER loading CONSTANT)
    Q_PROPERTY(QString error MEMBER error CONSTANT)
    Q_PROPERTY(int lineCount READ lineCount CONSTANT)
    Q_PROPERTY(int itemCount READ itemCount CONSTANT)
    Q_PROPERTY(bool hasCart READ hasCart CONSTANT)
public:
    // Empty until a draft has been loaded, and again when no inventory is selected.
    std::optional<TransferCart> cart;
    QList<TransferCartLine> lines;
    bool loading = false;
    QString error;  // null: none

    int lineCount() const { return static_cast<int>(lines.size()); }
    int itemCount() const;
    bool hasCart() const { return cart.has_value(); }
    QVariantList linesValue() const;
    // Same cart and lines; `error` is none unless given (and none with clearError).
    CartState copyWith(std::optional<bool> loading = std::nullopt, std::optional<QString> error = std::nullopt,
                       bool clearError = false) const;
};

}  // namespace corvane

// The macro specialises a Qt template, so it has to stand outside the namespace and use full
// names.
Q_DECLARE_METATYPE(corvane::TransferCart)
Q_DECLARE_METATYPE(corvane::TransferCartLine)
Q_DECLARE_METATYPE(corvane::CartState)
