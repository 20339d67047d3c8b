#pragma once
// The inventory's stock history: every quantity change, newest first, fifty at a time.

#include "core/screen_state.h"
#include "core/spawn.h"
#include "shared/models/quantity_event.h"

#include <QList>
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

    QList<QuantityEvent> events_;
    QSet<QString> known_;
    QVariantList rows_;
    bool loading_ = true;
    bool loadingMore_ = false;
    bool moreAvailable_ = true;
    int generation_ = 0;
    QString orgId_;
    QString undoingId_;
};

}  // namespace corvane
