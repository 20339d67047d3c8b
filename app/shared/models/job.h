/*
 * Holds jobs and their material lines as read-only values, filled by fromMap in job.cpp and
 * exposed to QML as gadget properties. There are no setters, so a change reaches the UI as a newly
 * read record. Status and source stay plain text, and the boolean helpers compare them exactly, so
 * values not known here are kept rather than rejected.
 */
#pragma once
// A job (a row of `jobs`) and a material line spent on it (a row of `job_material_lines`).

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

class Job {
    // A gadget has no signals, so each property is CONSTANT: QML sees new data only when the whole
    // Job value is replaced.
    Q_GADGET
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString organizationId READ organizationId CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString customerName READ customerName CONSTANT)
    Q_PROPERTY(QString address READ address CONSTANT)
    Q_PROPERTY(QString notes READ notes CONSTANT)
    Q_PROPERTY(QDateTime scheduledStart READ scheduledStart CONSTANT)
    Q_PROPERTY(QDateTime scheduledEnd READ scheduledEnd CONSTANT)
    Q_PROPERTY(QString status READ status CONSTANT)
    Q_PROPERTY(QDateTime createdAt READ createdAt CONSTANT)
    Q_PROPERTY(QDateTime updatedAt READ updatedAt CONSTANT)
    Q_PROPERTY(QDateTime closedAt READ closedAt CONSTANT)
    Q_PROPERTY(bool isOpen READ isOpen CONSTANT)
    Q_PROPERTY(bool isClosed READ isClosed CONSTANT)
public:
    // Throws ParseError when the id, organization or name is missing, or when the creation or
    // update time does not parse.
    static Job fromMap(const QVariantMap& map);
    QString id() const { return m_id; }
    QString organizationId() const { return m_organizationId; }
    QString name() const { return m_name; }
    // Null when the row has none, as are the address, notes and creator.
    QString customerName() const { return m_customerName; }
    QString address() const { return m_address; }
    QString notes() const { return m_notes; }
    QDateTime scheduledStart() const { return m_scheduledStart; }  // invalid: none
    QDateTime scheduledEnd() const { return m_scheduledEnd; }
    QString status() const { return m_status; }
    // Not declared as a property, so only C++ code can read it.
    QString createdBy() const { return m_createdBy; }
    QDateTime createdAt() const { return m_createdAt; }
    QDateTime updatedAt() const { return m_updatedAt; }
    QDateTime closedAt() const { return m_closedAt; }
    // Case matters, and any status other than "open" or "closed" makes both isOpen and isClosed
    // false; do not treat one as the negation of the other.
    bool isOpen() const { return m_status == QLatin1String("open"); }
    bool isClosed() const { return m_status == QLatin1String("closed"); }
    // Compares every member. QString treats null and empty text as equal, and QDateTime compares
    // instants, so the same moment in two time zones is equal.
    friend bool operator==(const Job&, const Job&) = default;

private:
    QString m_id, m_organizationId, m_name, m_customerName, m_address, m_notes;
    QDateTime m_scheduledStart, m_scheduledEnd;
    // Must stay the same as the fallback in fromMap, so that a default Job and a row without a
    // status agree.
    QString m_status = QStringLiteral("open");
    QString m_createdBy;
    QDateTime m_createdAt, m_updatedAt, m_closedAt;
};

// The line carries its own item name, SKU and unit amounts, so it can be displayed without loading
// the item.
class JobMaterialLine {
    Q_GADGET
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString jobId READ jobId CONSTANT)
    Q_PROPERTY(QString organizationId READ organizationId CONSTANT)
    Q_PROPERTY(QString itemId READ itemId CONSTANT)
    Q_PROPERTY(QString itemName READ itemName CONSTANT)
    Q_PROPERTY(QString itemSku READ itemSku CONSTANT)
    Q_PROPERTY(int quantity READ quantity CONSTANT)
    Q_PROPERTY(QVariant unitPriceCents READ unitPriceValue CONSTANT)
    Q_PROPERTY(QVariant unitCostCents READ unitCostValue CONSTANT)
    Q_PROPERTY(QString source READ source CONSTANT)
    Q_PROPERTY(QString note READ note CONSTANT)
    Q_PROPERTY(QString imagePath READ imagePath CONSTANT)
    Q_PROPERTY(QDateTime createdAt READ createdAt CONSTANT)
    Q_PROPERTY(bool isAdhoc READ isAdhoc CONSTANT)
public:
    // Throws ParseError when the id, job, organization, item name or a valid creation time is
    // missing; a missing quantity reads as 0.
    static JobMaterialLine fromMap(const QVariantMap& map);
    QString id() const { return m_id; }
    QString jobId() const { return m_jobId; }
    QString organizationId() const { return m_organizationId; }
    // Null when the line names no item.
    QString itemId() const { return m_itemId; }
    QString itemName() const { return m_itemName; }
    QString itemSku() const { return m_itemSku; }
    int quantity() const { return m_quantity; }
    std::optional<qint64> unitPriceCents() const { return m_unitPriceCents; }
    std::optional<qint64> unitCostCents() const { return m_unitCostCents; }
    // An absent amount gives an invalid QVariant, which QML sees as undefined, whereas
    // InventoryItem gives null. A price of 0 is still returned as 0.
    QVariant unitPriceValue() const { return m_unitPriceCents ? QVariant(*m_unitPriceCents) : QVariant(); }
    QVariant unitCostValue() const { return m_unitCostCents ? QVariant(*m_unitCostCents) : QVariant(); }
    QString source() const { return m_source; }
    QString note() const { return m_note; }
    QString imagePath() const { return m_imagePath; }
    QString createdBy() const { return m_createdBy; }
    QDateTime createdAt() const { return m_createdAt; }
    // Depends on the source text alone, not on whether itemId is null.
    bool isAdhoc() const { return m_source == QLatin1String("adhoc"); }
    friend bool operator==(const JobMaterialLine&, const JobMaterialLine&) = default;

private:
    QString m_id, m_jobId, m_organizationId, m_itemId, m_itemName, m_itemSku;
    int m_quantity = 0;
    // In cents; empty means no amount is known, which differs from 0 in comparisons too.
    std::optional<qint64> m_unitPriceCents, m_unitCostCents;
    QString m_source = QStringLiteral("inventory");
    QString m_note, m_imagePath, m_createdBy;
    QDateTime m_createdAt;
};

// Lets both types travel inside a QVariant; the macro needs the complete class and must stay at
// global scope.
Q_DECLARE_METATYPE(Job)
Q_DECLARE_METATYPE(JobMaterialLine)
