/*
 * Applies a new row list to a live model as small removals, inserts, moves and updates, matched by
 * key. setRows does this work, and keyOf supplies the identity it compares. Every edit of rows_
 * sits between the matching begin and end calls, which attached views need to stay in step.
 */
#include "core/keyed_list_model.h"

#include <QSet>

namespace corvane {

void KeyedListModel::setKeyRole(const QString& role) {
    if (role == keyRole_)
        return;
    keyRole_ = role;
    // Keys mean something else now: start afresh.
    beginResetModel();
    // The rows themselves stay; the reset makes views read them again, with keys taken from the
    // new field.
    endResetModel();
    emit keyRoleChanged();
}

QString KeyedListModel::keyOf(const QVariant& row) const {
    return row.toMap().value(keyRole_).toString();
}

void KeyedListModel::setRows(const QVariantList& next) {
    QStringList nextKeys;
    nextKeys.reserve(next.size());
    for (const QVariant& row : next)
        nextKeys << keyOf(row);
    // Duplicate keys cannot be matched row for row: replace the whole list.
    if (QSet<QString>(nextKeys.cbegin(), nextKeys.cend()).size() != nextKeys.size()) {
        beginResetModel();
        rows_ = next;
        endResetModel();
        emit rowsChanged();
        return;
    }
    const QSet<QString> wanted(nextKeys.cbegin(), nextKeys.cend());

    bool changed = false;
    // Rows whose key went.
    for (int i = int(rows_.size()) - 1; i >= 0; --i) {
        if (!wanted.contains(keyOf(rows_[i]))) {
            beginRemoveRows({}, i, i);
            rows_.removeAt(i);
            endRemoveRows();
            changed = true;
        }
    }
    // Then, position by position: keep, move into place, or insert; update changed data.
    for (int i = 0; i < next.size(); ++i) {
        const QString& key = nextKeys[i];
        int at = -1;
        // Rows before i are already settled, so the search starts at i and a match can only move
        // towards the front.
        for (int j = i; j < rows_.size(); ++j) {
            if (keyOf(rows_[j]) == key) {
                at = j;
                break;
            }
        }
        if (at < 0) {
            beginInsertRows({}, i, i);
            rows_.insert(i, next[i]);
            endInsertRows();
            changed = true;
            continue;
        }
        if (at != i) {
            beginMoveRows({}, at, at, {}, i);
            rows_.move(at, i);
            endMoveRows();
            changed = true;
        }
        if (rows_[i] != next[i]) {
            rows_[i] = next[i];
            const QModelIndex idx = index(i);
            // The key is the same on both sides here, so only the row role is announced as
            // changed.
            emit dataChanged(idx, idx, {RowRole});
            changed = true;
        }
    }
    if (changed)
        emit rowsChanged();
}

int KeyedListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant KeyedListModel::data(const QModelIndex& index, int role) const {
    // A null result covers the invalid index as well as a row past the end.
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    if (role == RowRole)
        return rows_[index.row()];
    if (role == KeyRole)
        return keyOf(rows_[index.row()]);
    return {};
}

QHash<int, QByteArray> KeyedListModel::roleNames() const {
    return {{RowRole, "row"}, {KeyRole, "key"}};
}

}  // namespace corvane
