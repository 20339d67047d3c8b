/*
 * Holds the rows and turns each new list into the model signals a view needs to follow it. setRows
 * compares keys, not positions: it removes rows first, then walks the new list from the front,
 * inserting, moving and updating. Each change to rows_ sits between its begin and end call, and
 * the local key list is changed alongside, so indexes agree throughout.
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
    // From nothing (a list of thousands shown for the first time): one insertion.
    if (rows_.isEmpty()) {
        if (next.isEmpty())
            return;
        beginInsertRows({}, 0, int(next.size()) - 1);
        rows_ = next;
        endInsertRows();
        emit rowsChanged();
        return;
    }
    const QSet<QString> wanted(nextKeys.cbegin(), nextKeys.cend());
    QStringList keys;
    keys.reserve(rows_.size());
    for (const QVariant& row : std::as_const(rows_))
        keys << keyOf(row);

    bool changed = false;
    // Rows whose key went, each run of them at once.
    for (int i = int(rows_.size()) - 1; i >= 0;) {
        if (wanted.contains(keys[i])) {
            --i;
            continue;
        }
        // Going from the end keeps the indexes still to be visited valid. With keys a b c d and b,
        // c gone, last is 2, i stops at 0, and rows 1 to 2 go in one removal.
        const int last = i;
        while (i >= 0 && !wanted.contains(keys[i]))
            --i;
        beginRemoveRows({}, i + 1, last);
        rows_.remove(i + 1, last - i);
        keys.remove(i + 1, last - i);
        endRemoveRows();
        changed = true;
    }
    const QSet<QString> present(keys.cbegin(), keys.cend());
    // Then, position by position: keep, move into place, or insert (each run of new rows at
    // once); update changed data.
    for (int i = 0; i < next.size();) {
        if (!present.contains(nextKeys[i])) {
            int count = 1;
            while (i + count < next.size() && !present.contains(nextKeys[i + count]))
                ++count;
            beginInsertRows({}, i, i + count - 1);
            for (int k = 0; k < count; ++k) {
                rows_.insert(i + k, next[i + k]);
                keys.insert(i + k, nextKeys[i + k]);
            }
            endInsertRows();
            changed = true;
            i += count;
            continue;
        }
        // Positions before i already hold the new order, so the search can start at i. From a b c
        // to c a b, c is found at 2 and moved to 0; a and b are then in place.
        const int at = int(keys.indexOf(nextKeys[i], i));
        if (at != i) {
            // Rows only move up here (at > i), where beginMoveRows and QList::move take the same
            // target index.
            beginMoveRows({}, at, at, {}, i);
            rows_.move(at, i);
            keys.move(at, i);
            endMoveRows();
            changed = true;
        }
        if (rows_[i] != next[i]) {
            rows_[i] = next[i];
            const QModelIndex idx = index(i);
            emit dataChanged(idx, idx, {RowRole});
            changed = true;
        }
        ++i;
    }
    // Setting equal rows reaches this point with nothing changed and stays silent, so bindings on
    // rows and count are not run again.
    if (changed)
        emit rowsChanged();
}

int KeyedListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant KeyedListModel::data(const QModelIndex& index, int role) const {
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
