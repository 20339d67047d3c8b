#pragma once

// One folder (a row of `folders`); folders form a tree through parentFolderId.

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

class InventoryFolder {
    Q_GADGET
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString organizationId READ organizationId CONSTANT)
    Q_PROPERTY(QString parentFolderId READ parentFolderId CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QVariant sortOrder READ sortOrderValue CONSTANT)
    Q_PROPERTY(QString imagePath READ imagePath CONSTANT)

public:
    InventoryFolder() = default;
    // Throws ParseError naming the key when a field is missing or of the wrong type.
    static InventoryFolder fromMap(const QVariantMap& map);

    QString id() const { return m_id; }
    QString organizationId() const { return m_organizationId; }
    QString parentFolderId() const { return m_parentFolderId; }  // null: a root folder
    QString name() const { return m_name; }
    std::optional<int> sortOrder() const { return m_sortOrder; }
    QString imagePath() const { return m_imagePath; }

    QVariant sortOrderValue() const;  // for QML: the number, or null

    friend bool operator==(const InventoryFolder&, const InventoryFolder&) = default;

private:
    QString m_id;
    QString m_organizationId;
    QString m_parentFolderId;
    QString m_name;
    std::optional<int> m_sortOrder;
    QString m_imagePath;
};

Q_DECLARE_METATYPE(InventoryFolder)
