#pragma once

// One catalog item (a row of `items`). A variation is an item whose
// parentItemId names its parent item.

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// The money text of every price and cost shown or exported: "$" and the
// amount with exactly two decimals ("$19.99", "$0.05", "$-2.50"), "—" for none.
// The currency of the item never changes it.
QString moneyText(std::optional<qint64> cents);

class InventoryItem {
    Q_GADGET
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString organizationId READ organizationId CONSTANT)
    Q_PROPERTY(QString folderId READ folderId CONSTANT)
    Q_PROPERTY(QString parentItemId READ parentItemId CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString description READ description CONSTANT)
    Q_PROPERTY(QString sku READ sku CONSTANT)
    Q_PROPERTY(QStringList tags READ tags CONSTANT)
    Q_PROPERTY(QVariant priceCents READ priceCentsValue CONSTANT)
    Q_PROPERTY(QVariant costCents READ costCentsValue CONSTANT)
    Q_PROPERTY(QString currency READ currency CONSTANT)
    Q_PROPERTY(QString sourceOfPurchase READ sourceOfPurchase CONSTANT)
    Q_PROPERTY(QString imagePath READ imagePath CONSTANT)
    Q_PROPERTY(int quantity READ quantity CONSTANT)
    Q_PROPERTY(int minQuantity READ minQuantity CONSTANT)
    Q_PROPERTY(QDateTime deletedAt READ deletedAt CONSTANT)
    Q_PROPERTY(int variationCount READ variationCount CONSTANT)
    Q_PROPERTY(int stockFigure READ stockFigure CONSTANT)
    Q_PROPERTY(bool isLowStock READ isLowStock CONSTANT)
    Q_PROPERTY(bool canAdjustStock READ canAdjustStock CONSTANT)
    Q_PROPERTY(QString priceLabel READ priceLabel CONSTANT)
    Q_PROPERTY(QString costLabel READ costLabel CONSTANT)

public:
    InventoryItem() = default;
    // Throws ParseError naming the key when a field is missing or of the wrong type.
    static InventoryItem fromMap(const QVariantMap& map);

    QString id() const { return m_id; }
    QString organizationId() const { return m_organizationId; }
    QString folderId() const { return m_folderId; }          // null: a loose item
    QString parentItemId() const { return m_parentItemId; }  // null: a top-level item
    QString name() const { return m_name; }
    QString description() const { return m_description; }
    QString sku() const { return m_sku; }
    QStringList tags() const { return m_tags; }
    std::optional<qint64> priceCents() const { return m_priceCents; }
    std::optional<qint64> costCents() const { return m_costCents; }
    QString currency() const { return m_currency; }
    QString sourceOfPurchase() const { return m_sourceOfPurchase; }
    QString imagePath() const { return m_imagePath; }
    int quantity() const { return m_quantity; }
    int minQuantity() const { return m_minQuantity; }
    QDateTime deletedAt() const { return m_deletedAt; }  // invalid: not deleted
    int variationCount() const { return m_variationCount; }
    void setVariationCount(int count) { m_variationCount = count; }
    // The summed stock of the live variations (0 when unknown or none).
    int variationQuantity() const { return m_variationQuantity; }
    void setVariationQuantity(int quantity) { m_variationQuantity = quantity; }
    // The stock the item stands for: its variations' sum when it has any, else its own.
    int stockFigure() const { return m_variationCount > 0 ? m_variationQuantity : m_quantity; }

    bool isLowStock() const { return m_quantity <= m_minQuantity; }
    // An item with variations holds no stock of its own.
    bool canAdjustStock() const { return m_variationCount < 1; }
    QString priceLabel() const { return moneyText(m_priceCents); }
    QString costLabel() const { return moneyText(m_costCents); }

    // For QML: the cents, or null.
    QVariant priceCentsValue() const;
    QVariant costCentsValue() const;

    friend bool operator==(const InventoryItem&, const InventoryItem&) = default;

private:
    QString m_id;
    QString m_organizationId;
    QString m_folderId;
    QString m_parentItemId;
    QString m_name;
    QString m_description;
    QString m_sku;
    QStringList m_tags;
    std::optional<qint64> m_priceCents;
    std::optional<qint64> m_costCents;
    QString m_currency = QStringLiteral("USD");
    QString m_sourceOfPurchase;
    QString m_imagePath;
    int m_quantity = 0;
    int m_minQuantity = 0;
    QDateTime m_deletedAt;
    int m_variationCount = 0;
    int m_variationQuantity = 0;
};

Q_DECLARE_METATYPE(InventoryItem)
