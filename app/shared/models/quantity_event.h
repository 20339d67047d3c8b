/*
 * Holds one stock change as a value that is filled once and then read. fromMap writes the private
 * fields of a new object, and the getters hand out copies, which the property list offers to QML
 * under the same names. There are no setters, so an event changes only by assigning a whole other
 * event to it.
 */
#pragma once

// One stock change (a row of `quantity_events` or of the inventory history).

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

class QuantityEvent {
    // A gadget has properties but no signals, so QML cannot be told of a change; CONSTANT fits
    // because no setter exists.
    Q_GADGET
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString organizationId READ organizationId CONSTANT)
    Q_PROPERTY(QString itemId READ itemId CONSTANT)
    Q_PROPERTY(QString userId READ userId CONSTANT)
    Q_PROPERTY(int delta READ delta CONSTANT)
    Q_PROPERTY(int quantityBefore READ quantityBefore CONSTANT)
    Q_PROPERTY(int quantityAfter READ quantityAfter CONSTANT)
    Q_PROPERTY(QString note READ note CONSTANT)
    Q_PROPERTY(QString clientRequestId READ clientRequestId CONSTANT)
    Q_PROPERTY(QDateTime createdAt READ createdAt CONSTANT)
    Q_PROPERTY(QString itemName READ itemName CONSTANT)
    Q_PROPERTY(QString itemSku READ itemSku CONSTANT)
    Q_PROPERTY(QString userDisplayName READ userDisplayName CONSTANT)
    // An undo names the event it takes back; a cart transfer's events name its receipt.
    Q_PROPERTY(QString revertsEventId READ revertsEventId CONSTANT)
    Q_PROPERTY(QString transferReceiptId READ transferReceiptId CONSTANT)

public:
    // Gives null texts, zero quantities and an invalid date. The metatype declaration below needs
    // this public constructor.
    QuantityEvent() = default;
    // Throws ParseError naming the key when a field is missing or of the wrong
    // type, or when "created_at" is not a date-time.
    static QuantityEvent fromMap(const QVariantMap& map);

    QString id() const { return m_id; }
    QString organizationId() const { return m_organizationId; }
    QString itemId() const { return m_itemId; }
    QString userId() const { return m_userId; }
    int delta() const { return m_delta; }
    int quantityBefore() const { return m_quantityBefore; }
    int quantityAfter() const { return m_quantityAfter; }
    QString note() const { return m_note; }
    QString clientRequestId() const { return m_clientRequestId; }
    QDateTime createdAt() const { return m_createdAt; }
    QString itemName() const { return m_itemName; }
    QString itemSku() const { return m_itemSku; }
    QString userDisplayName() const { return m_userDisplayName; }
    QString revertsEventId() const { return m_revertsEventId; }
    QString transferReceiptId() const { return m_transferReceiptId; }
    // Derived from the link to the reverted event, not stored. A null id and an empty one both
    // count as no undo.
    bool isUndo() const { return !m_revertsEventId.isEmpty(); }

    // Compares all fields, joined names included: the same event read with another item name is
    // not equal.
    friend bool operator==(const QuantityEvent&, const QuantityEvent&) = default;

private:
    QString m_id;
    QString m_organizationId;
    QString m_itemId;
    QString m_userId;
    int m_delta = 0;
    int m_quantityBefore = 0;
    int m_quantityAfter = 0;
    QString m_note;
    QString m_clientRequestId;
    QDateTime m_createdAt;
    QString m_itemName;
    QString m_itemSku;
    QString m_userDisplayName;
    QString m_revertsEventId;
    QString m_transferReceiptId;
};

// Lets an event travel in a QVariant; it must stay after the complete class.
Q_DECLARE_METATYPE(QuantityEvent)
