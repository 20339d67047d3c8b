#pragma once

// A list model over rows (maps) with a key, for lists that change while shown. Setting new
// rows changes the model in place: rows whose key went are removed, new keys inserted,
// moved keys moved, and a row whose data changed is updated, so the view keeps the
// delegates (their state, focus and animations) of rows that stay. A plain JavaScript array
// as a model would rebuild every delegate on every change.
//
//   Repeater {
//       model: KeyedListModel { keyRole: "id"; rows: state.rows }
//       delegate: Row { required property var row; required property int index ... }
//   }

#include <QAbstractListModel>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace corvane {

class KeyedListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    // Each row's key: the value of this field of the row.
    Q_PROPERTY(QString keyRole READ keyRole WRITE setKeyRole NOTIFY keyRoleChanged)
    Q_PROPERTY(QVariantList rows READ rows WRITE setRows NOTIFY rowsChanged)
    Q_PROPERTY(int count READ count NOTIFY rowsChanged)

public:
    enum Role { RowRole = Qt::UserRole + 1, KeyRole };
    using QAbstractListModel::QAbstractListModel;

    QString keyRole() const { return keyRole_; }
    void setKeyRole(const QString& role);
    QVariantList rows() const { return rows_; }
    void setRows(const QVariantList& rows);
    int count() const { return int(rows_.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void keyRoleChanged();
    void rowsChanged();

private:
    QString keyOf(const QVariant& row) const;
    QString keyRole_ = QStringLiteral("id");
    QVariantList rows_;
};

}  // namespace corvane
