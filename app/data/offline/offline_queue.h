#pragma once
// Work that goes on while the backend is away: stock changes (add, remove, a count), transfer
// cart additions and shop-station scans wait in a file on this device, one file per account,
// and are sent in the order they were made once the server answers again, each with the
// request id it got when it was made, so the ledger never applies one twice.
//
// The file is the truth: every change to the queue re-reads it under a lock, changes it and
// writes it whole through a temporary file that replaces it, so a crash leaves the old or the
// new queue and a second window sees what the first wrote. The order is a counter kept in the
// file, never the clock.

#include "core/services/dialogs.h"
#include "core/state/notifier.h"
#include "core/state/providers.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <optional>

namespace corvane {

struct QueuedChange {
    enum class Kind { Adjust, Count, CartAdd, Scan };
    Kind kind = Kind::Adjust;
    QString requestId;
    qint64 seq = 0;
    QString organizationId;
    QString itemId;    // empty for a scan
    QString itemName;  // as it was when queued
    QString code;      // a scan's code
    // Adjust: the signed change; Count: the count; CartAdd and Scan: the quantity.
    int amount = 0;
    // Count: the stock the count was made against.
    int seenQuantity = 0;
    // Count: the change worked out when it was first sent; a resend repeats it exactly.
    std::optional<int> sentDelta;
    // Count: the stock found when it was held back because the stock had moved.
    std::optional<int> latestQuantity;
    QString note;
    QDateTime queuedAt;  // shown only; never used for the order
    // Set before a cart addition leaves (the backend keeps no request id for those).
    bool sending = false;
    // Why it was not applied (plain words); empty while it waits.
    QString problem;
    QString details;

    bool pending() const { return problem.isEmpty(); }
    // The change to the item's stock while it waits, as the views show it on top.
    int pendingStockDelta() const;
    // "+3", "−2", "Count 7", "2 to the transfer cart", "Scanned × 2" (shown beside the item's
    // name, or a scan's code).
    QString summary() const;
    QJsonObject toJson() const;
    // Nothing when the object is not a whole change.
    static std::optional<QueuedChange> fromJson(const QJsonObject& object);
};

// The queue file of one account.
class OfflineQueueFile {
public:
    OfflineQueueFile(QString folder, QString accountId);
    QString path() const { return path_; }

    struct Contents {
        QList<QueuedChange> changes;
        qint64 nextSeq = 1;
        // Why the file could not be read; it was then moved aside to `keptAs` and nothing in
        // it is sent.
        QString problem;
        QString keptAs;
    };
    Contents load() const;
    // Writes the queue whole (owner read and write only); false with `error` set on failure,
    // the previous file then stays as it was.
    bool save(const Contents& contents, QString* error) const;
    // Runs `change` on the current contents under the file's lock and writes the result when
    // it returns true. False when the lock or the write failed (`error` says which).
    bool update(const std::function<bool(Contents&)>& change, QString* error, Contents* after = nullptr) const;

    static constexpr int format = 1;

private:
    QString folder_;
    QString accountId_;
    QString path_;
};

// Where queue files live: the user's data folder, unless a test says otherwise.
QString offlineQueueFolder();
void setOfflineQueueFolder(const QString& folder);

// The signed-in account's queue as the views see it, and the replay. The state is what QML
// reads: {count, entries: [{requestId, summary, itemName, queuedAt, pending, problem, details,
// kind, amount}], problem, replaying, pendingStock: {itemId: delta}}.
class OfflineQueueNotifier : public state::Notifier<QVariantMap> {
    Q_OBJECT
public:
    static constexpr int replayRetryMs = 1000;
    explicit OfflineQueueNotifier(state::Container* container);

    // The queued changes of the signed-in account (in order), as last read.
    const QList<QueuedChange>& changes() const { return changes_; }
    int count() const { return changes_.size(); }

    // Queue a change made while the backend is away. False (with the reason shown as a
    // notice) when it could not be kept.
    bool enqueue(QueuedChange change);
    bool enqueueAdjust(const QString& requestId, const QString& organizationId, const QString& itemId,
                       const QString& itemName, int delta, const QString& note);
    bool enqueueCount(const QString& requestId, const QString& organizationId, const QString& itemId,
                      const QString& itemName, int count, int seenQuantity, std::optional<int> sentDelta,
                      const QString& note);
    bool enqueueCartAdd(const QString& organizationId, const QString& itemId, const QString& itemName, int quantity);
    bool enqueueScan(const QString& organizationId, const QString& code, int quantity);

    // Sends the waiting changes in order; stops at the first that cannot reach the server.
    QCoro::Task<void> replay();
    // Reads the file again (another window may have changed it).
    Q_INVOKABLE void reload();
    Q_INVOKABLE void retry(const QString& requestId);
    Q_INVOKABLE void discard(const QString& requestId);
    // A new amount (a whole number; a count may be 0) for a change that was refused; it then
    // waits again. The reason when the text is not usable, else empty.
    Q_INVOKABLE QString edit(const QString& requestId, const QString& amountText);
    Q_INVOKABLE void openList();
    Q_INVOKABLE void requestReplay();

    // The text a screen shows after queueing.
    static QString queuedSentence();

private:
    void load();
    void publishState();
    bool change(const std::function<bool(OfflineQueueFile::Contents&)>& fn);
    QCoro::Task<bool> replayOne(QueuedChange change);
    void markProblem(const QString& requestId, const QString& problem, const QString& details);
    void removeChange(const QString& requestId);

    state::Container* container_;
    std::optional<OfflineQueueFile> file_;
    QString accountId_;
    QList<QueuedChange> changes_;
    QString problem_;
    bool replaying_ = false;
    bool replayAgain_ = false;
    state::Subscription userSub_;
    state::Subscription onlineSub_;
};

extern const state::NotifierProvider<OfflineQueueNotifier> offlineQueueProvider;

// Whether the backend is taken as away now (the offline bar's reading).
bool backendAway(state::Container& container);

// Before signing out: asks `plain`, or, when changes wait on this device, whether to sign
// out with them unsent. True to go on.
QCoro::Task<bool> confirmSignOut(state::Container& container, ConfirmRequest plain);

}  // namespace corvane
