#pragma once
// The inventory's stock history: every quantity change, newest first, fifty at a time.

#include "core/screen_state.h"
#include "core/spawn.h"
#include "data/stock/stock_repository.h"
#include "shared/models/quantity_event.h"

#include <QHash>
#include <QList>
#include <algorithm>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

namespace corvane {

// One event as the list shows it: {id, itemId, title, subtitle, change, fromTo, up}; the
// screen adds {undone, undoneText, undoOfText, canUndo}.
QVariantMap historyRow(const QuantityEvent& event);

class OrgHistoryScreenState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY changed)
    Q_PROPERTY(bool moreAvailable READ moreAvailable NOTIFY changed)
    Q_PROPERTY(bool hasMembership READ hasMembership NOTIFY changed)
    // "All quantity changes in Main Workshop".
    Q_PROPERTY(QString footerText READ footerText NOTIFY changed)
    // The entry whose undo is on its way, or empty.
    Q_PROPERTY(QString undoingId READ undoingId NOTIFY changed)

    // Filters; each change loads the list again from the first page. Days are "yyyy-MM-dd"
    // in local time, both ends included.
    Q_PROPERTY(QString itemFilter READ itemFilter WRITE setItemFilter NOTIFY changed)
    Q_PROPERTY(QString personFilter READ personFilter WRITE setPersonFilter NOTIFY changed)
    Q_PROPERTY(QString fromDay READ fromDay WRITE setFromDay NOTIFY changed)
    Q_PROPERTY(QString toDay READ toDay WRITE setToDay NOTIFY changed)
    Q_PROPERTY(QString direction READ direction WRITE setDirection NOTIFY changed)
    Q_PROPERTY(QString noteKind READ noteKind WRITE setNoteKind NOTIFY changed)
    Q_PROPERTY(bool filtered READ filtered NOTIFY changed)
    // "From Jan 2, 2027" / "From date", and the same for the end.
    Q_PROPERTY(QString fromLabel READ fromLabel NOTIFY changed)
    Q_PROPERTY(QString toLabel READ toLabel NOTIFY changed)
    // [{userId, name}], "Everyone" first, then whoever appears in the history.
    Q_PROPERTY(QVariantList people READ people NOTIFY changed)
    // Every matching change, not only those loaded.
    Q_PROPERTY(int total READ total NOTIFY changed)
    // "12 changes", "1 change match", …; empty while loading or on an error.
    Q_PROPERTY(QString totalText READ totalText NOTIFY changed)
    Q_PROPERTY(bool exporting READ exporting NOTIFY changed)

public:
    static constexpr int pageSize = 50;

    explicit OrgHistoryScreenState(QObject* parent = nullptr);
    OrgHistoryScreenState(state::Container* container, QObject* parent);

    QVariantList rows() const { return rows_; }
    int count() const { return int(events_.size()); }
    bool loading() const { return loading_; }
    bool loadingMore() const { return loadingMore_; }
    bool moreAvailable() const { return moreAvailable_; }
    bool hasMembership() const;
    QString footerText() const;
    QString undoingId() const { return undoingId_; }
    const QList<QuantityEvent>& events() const { return events_; }

    QString itemFilter() const { return itemFilter_; }
    QString personFilter() const { return personFilter_; }
    QString fromDay() const { return fromDay_; }
    QString toDay() const { return toDay_; }
    QString direction() const { return direction_; }
    QString noteKind() const { return noteKind_; }
    void setItemFilter(const QString& text);
    void setPersonFilter(const QString& userId);
    void setFromDay(const QString& day);
    void setToDay(const QString& day);
    void setDirection(const QString& direction);
    void setNoteKind(const QString& kind);
    bool filtered() const { return !filter().isEmpty(); }
    QString fromLabel() const;
    QString toLabel() const;
    Q_INVOKABLE void clearFilters();
    QVariantList people() const;
    int total() const { return total_; }
    QString totalText() const;
    bool exporting() const { return exporting_; }
    // The filters as the backend takes them.
    HistoryFilter filter() const;

    // Every matching change (read in pages) as a CSV file, through the save dialog.
    Q_INVOKABLE void exportCsv() { spawn(exportCsvTask()); }
    // Changes read per call while exporting; the backend's largest page unless a test asks
    // for less.
    void setExportPageSize(int size) { exportPageSize_ = std::max(1, size); }
    QCoro::Task<> exportCsvTask();

    Q_INVOKABLE void reload() { spawn(reloadTask()); }
    Q_INVOKABLE void loadMore() { spawn(loadMoreTask()); }
    Q_INVOKABLE void openItem(const QString& itemId);
    // "Undo" on an entry; the list loads again afterwards, showing both entries.
    Q_INVOKABLE void undoEntry(const QString& eventId) { spawn(undoEntryTask(eventId)); }
    QCoro::Task<> undoEntryTask(QString eventId);

    // From the first page; an answer still on its way for an earlier list is dropped.
    QCoro::Task<> reloadTask();
    QCoro::Task<> loadMoreTask();

signals:
    void changed();

private:
    void start();
    QCoro::Task<> fetch(bool fromStart);
    void stop(const QString& error);
    void rebuildRows();
    void filterChanged();

    QList<QuantityEvent> events_;
    QSet<QString> known_;
    QVariantList rows_;
    bool loading_ = true;
    bool loadingMore_ = false;
    bool moreAvailable_ = true;
    int generation_ = 0;
    QString orgId_;
    QString undoingId_;
    QString itemFilter_;
    QString personFilter_;
    QString fromDay_;
    QString toDay_;
    QString direction_;
    QString noteKind_;
    QList<HistoryPerson> people_;
    // What the backend told of undos outside the filtered list.
    QHash<QString, UndoneBy> undone_;
    QHash<QString, QDateTime> revertedAt_;
    int total_ = 0;
    bool exporting_ = false;
    int exportPageSize_ = 1000;
};

}  // namespace corvane
