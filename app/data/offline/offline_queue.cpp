/*
 * Keeps stock changes, counts, cart additions and scans made without a connection in one JSON file
 * per account, and sends them once the backend answers. Each edit runs through change and
 * OfflineQueueFile::update, which lock the file, read it afresh, alter it and save it, because
 * other windows share it; the list in memory is a copy of the last read. requestReplay starts
 * replay, which takes a second lock and passes entries one by one to replayOne. An entry leaves
 * the queue after success, gets a problem text when refused, or waits on when the server is out of
 * reach. After each load or edit, publishState rebuilds the map the views read.
 */
#include "data/offline/offline_queue.h"

#include "core/connectivity_banner.h"
#include "core/error_text.h"
#include "core/services/dialogs.h"
#include "core/services/notices.h"
#include "core/services/services.h"
#include "core/spawn.h"
#include "data/auth/auth_provider.h"
#include "data/cart/cart_provider.h"
#include "data/items/items_repository.h"
#include "data/sidebar/sidebar_providers.h"
#include "data/stock/stock_repository.h"

#include <supa/errors.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLockFile>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>

namespace corvane {

namespace {

// A function-local static is created on first use, so the override works whatever the order in
// which other statics are initialized.
QString& folderOverride() {
    static QString folder;
    return folder;
}

// These names are written into the queue file. Changing one makes entries saved earlier
// unreadable, and a single unreadable entry causes load to set the whole file aside. The return
// after the switch covers a value outside the enum.
const char* kindName(QueuedChange::Kind kind) {
    switch (kind) {
    case QueuedChange::Kind::Adjust:
        return "adjust";
    case QueuedChange::Kind::Count:
        return "count";
    case QueuedChange::Kind::CartAdd:
        return "cart_add";
    case QueuedChange::Kind::Scan:
        return "scan";
    }
    return "adjust";
}

// The reverse of kindName, found by comparing against it, so the names are spelled in one place. A
// new kind must be added to this list too, or its saved entries will not load.
std::optional<QueuedChange::Kind> kindFrom(const QString& name) {
    for (auto k : {QueuedChange::Kind::Adjust, QueuedChange::Kind::Count, QueuedChange::Kind::CartAdd,
                   QueuedChange::Kind::Scan})
        if (name == QLatin1String(kindName(k)))
            return k;
    return std::nullopt;
}

const QString kMayHaveArrived = QStringLiteral(
    "This may have reached the server before the connection was lost. Check the transfer cart, then retry or "
    "discard.");

QString newRequestId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

}  // namespace

// How much this entry will move the stock once sent. A count of 12 made on a seen stock of 10
// gives +2, unless a difference was already fixed for sending, which then counts instead. Cart
// additions and scans give 0.
int QueuedChange::pendingStockDelta() const {
    switch (kind) {
    case Kind::Adjust:
        return amount;
    case Kind::Count:
        return sentDelta ? *sentDelta : amount - seenQuantity;
    default:
        return 0;
    }
}

QString QueuedChange::summary() const {
    switch (kind) {
    case Kind::Adjust:
        // A negative amount is shown with a true minus sign and its size, so -3 reads as the sign
        // followed by 3.
        return amount >= 0 ? QStringLiteral("+%1").arg(amount) : QStringLiteral("\u2212%1").arg(-amount);
    case Kind::Count:
        return QStringLiteral("Count %1").arg(amount);
    case Kind::CartAdd:
        return QStringLiteral("%1 to the transfer cart").arg(amount);
    case Kind::Scan:
        return QStringLiteral("Scanned \u00d7 %1").arg(amount);
    }
    return {};
}

QJsonObject QueuedChange::toJson() const {
    QJsonObject o;
    o.insert(QStringLiteral("kind"), QLatin1String(kindName(kind)));
    o.insert(QStringLiteral("request_id"), requestId);
    o.insert(QStringLiteral("seq"), seq);
    o.insert(QStringLiteral("organization_id"), organizationId);
    o.insert(QStringLiteral("item_id"), itemId);
    o.insert(QStringLiteral("item_name"), itemName);
    o.insert(QStringLiteral("code"), code);
    o.insert(QStringLiteral("amount"), amount);
    o.insert(QStringLiteral("seen_quantity"), seenQuantity);
    // The two optional numbers are written only when set. Their absence has a meaning, "not fixed
    // yet" and "not flagged", and fromJson restores it from the missing key.
    if (sentDelta)
        o.insert(QStringLiteral("sent_delta"), *sentDelta);
    if (latestQuantity)
        o.insert(QStringLiteral("latest_quantity"), *latestQuantity);
    o.insert(QStringLiteral("note"), note);
    o.insert(QStringLiteral("queued_at"), queuedAt.toUTC().toString(Qt::ISODateWithMs));
    o.insert(QStringLiteral("sending"), sending);
    o.insert(QStringLiteral("problem"), problem);
    o.insert(QStringLiteral("details"), details);
    return o;
}

// Rebuilds an entry and gives none if it could not be replayed. The caller treats one such result
// as damage to the file, so a field added later should be read leniently, as seen_quantity is, or
// older files will be rejected.
std::optional<QueuedChange> QueuedChange::fromJson(const QJsonObject& o) {
    const auto kind = kindFrom(o.value(QStringLiteral("kind")).toString());
    // JSON numbers are read as doubles. This accepts 3 and 3.0 but not 3.5, a string or a missing
    // key.
    const auto isInt = [&](const char* key) {
        const QJsonValue v = o.value(QLatin1String(key));
        return v.isDouble() && v.toDouble() == double(qint64(v.toDouble()));
    };
    QueuedChange c;
    // The order and the amount have no sensible default, so an entry without them is refused
    // rather than sent with 0.
    if (!kind || !isInt("seq") || !isInt("amount"))
        return std::nullopt;
    c.kind = *kind;
    c.requestId = o.value(QStringLiteral("request_id")).toString();
    c.seq = qint64(o.value(QStringLiteral("seq")).toDouble());
    c.organizationId = o.value(QStringLiteral("organization_id")).toString();
    c.itemId = o.value(QStringLiteral("item_id")).toString();
    c.itemName = o.value(QStringLiteral("item_name")).toString();
    c.code = o.value(QStringLiteral("code")).toString();
    c.amount = o.value(QStringLiteral("amount")).toInt();
    c.seenQuantity = o.value(QStringLiteral("seen_quantity")).toInt();
    if (isInt("sent_delta"))
        c.sentDelta = o.value(QStringLiteral("sent_delta")).toInt();
    if (isInt("latest_quantity"))
        c.latestQuantity = o.value(QStringLiteral("latest_quantity")).toInt();
    c.note = o.value(QStringLiteral("note")).toString();
    c.queuedAt = QDateTime::fromString(o.value(QStringLiteral("queued_at")).toString(), Qt::ISODateWithMs);
    c.sending = o.value(QStringLiteral("sending")).toBool();
    c.problem = o.value(QStringLiteral("problem")).toString();
    c.details = o.value(QStringLiteral("details")).toString();
    // The id has to be a real UUID because it identifies the entry in each later edit and travels
    // with stock changes to the server.
    if (QUuid::fromString(c.requestId).isNull() || c.organizationId.isEmpty())
        return std::nullopt;
    // A scan knows only the code that was read, the other kinds only their item; each must have
    // the one that replay looks up by.
    if (c.kind == Kind::Scan ? c.code.isEmpty() : c.itemId.isEmpty())
        return std::nullopt;
    return c;
}

OfflineQueueFile::OfflineQueueFile(QString folder, QString accountId)
    : folder_(std::move(folder)), accountId_(std::move(accountId)) {
    // The account id is a UUID; anything else is kept out of the file name.
    QString safe = accountId_;
    // An id such as "a/b" becomes "a_b", so it cannot point into another folder. The original id
    // is still written inside the file and compared on load.
    safe.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9-]")), QStringLiteral("_"));
    path_ = QDir(folder_).filePath(QStringLiteral("queue-%1.json").arg(safe));
}

// Reads the queue without taking the lock; update calls it while holding one. Either the whole
// list is accepted or none of it, and the reason for a refusal is returned in problem.
OfflineQueueFile::Contents OfflineQueueFile::load() const {
    Contents out;
    QFile f(path_);
    // No file yet is the normal empty queue, not a problem.
    if (!f.exists())
        return out;
    QString problem;
    if (!f.open(QIODevice::ReadOnly)) {
        out.problem = QStringLiteral("The changes kept on this device could not be read (%1); nothing from them was sent.")
                          .arg(f.errorString());
        return out;
    }
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &parse);
    f.close();
    const QJsonObject root = doc.object();
    // The first test that fails names the reason. The format is checked before the account and the
    // entries, since their layout is only known for the current format.
    if (parse.error != QJsonParseError::NoError || !doc.isObject())
        problem = QStringLiteral("The changes kept on this device are damaged");
    else if (root.value(QStringLiteral("format")).toInt() != format)
        problem = QStringLiteral("The changes kept on this device were written by another version");
    else if (root.value(QStringLiteral("account")).toString() != accountId_)
        problem = QStringLiteral("The changes kept on this device belong to another account");
    if (problem.isEmpty()) {
        // Raises a missing or zero counter to 1, the lowest number handed out.
        out.nextSeq = qMax<qint64>(1, qint64(root.value(QStringLiteral("next_seq")).toDouble()));
        QSet<QString> seen;
        for (const QJsonValue& v : root.value(QStringLiteral("changes")).toArray()) {
            const auto c = QueuedChange::fromJson(v.toObject());
            // Two entries with one request id could not be told apart when one is edited or
            // removed, so a duplicate counts as damage.
            if (!c || seen.contains(c->requestId)) {
                problem = QStringLiteral("The changes kept on this device are damaged");
                break;
            }
            seen.insert(c->requestId);
            out.changes.append(*c);
            // Keeps new numbers above every number in use: with a stored counter of 5 and an entry
            // numbered 7, the next one is 8.
            out.nextSeq = qMax(out.nextSeq, c->seq + 1);
        }
        // Replay walks the list from the front, so the order must follow the sequence numbers,
        // whatever order the array had.
        std::stable_sort(out.changes.begin(), out.changes.end(),
                         [](const QueuedChange& a, const QueuedChange& b) { return a.seq < b.seq; });
    }
    if (problem.isEmpty())
        return out;
    // Kept aside whole, never overwritten: the user is told, and nothing in it is sent.
    out.changes.clear();
    out.nextSeq = 1;
    const QString aside = path_ + QStringLiteral(".unreadable-")
                          + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    if (QFile::rename(path_, aside)) {
        out.keptAs = aside;
        out.problem = QStringLiteral("%1; nothing from them was sent. The file was kept as %2.").arg(problem, aside);
    } else {
        out.problem = QStringLiteral("%1; nothing from them was sent (%2).").arg(problem, path_);
    }
    return out;
}

// Writes the whole queue and reports failure through the result and the optional text. It takes no
// lock itself, so it belongs inside update.
bool OfflineQueueFile::save(const Contents& contents, QString* error) const {
    if (!QDir().mkpath(folder_)) {
        if (error)
            *error = QStringLiteral("Could not create %1").arg(folder_);
        return false;
    }
    // The folder and file are limited to the owner, as the entries hold item names and notes.
    QFile::setPermissions(folder_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QJsonArray list;
    for (const QueuedChange& c : contents.changes)
        list.append(c.toJson());
    QJsonObject root;
    root.insert(QStringLiteral("format"), format);
    root.insert(QStringLiteral("account"), accountId_);
    root.insert(QStringLiteral("next_seq"), contents.nextSeq);
    root.insert(QStringLiteral("changes"), list);
    // QSaveFile writes to a temporary file and replaces the real one at commit, so a crash midway
    // leaves the previous queue whole. A reader without the lock sees either the old or the new
    // content.
    QSaveFile f(path_);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Compact);
    // A short write skips the commit, and the unfinished temporary file is dropped when f is
    // destroyed.
    if (f.write(bytes) != bytes.size() || !f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

// The single read-change-write step of the queue. A callback that returns false means there is
// nothing to write, which still counts as success; false from update means the lock or the save
// failed. After a success, after holds the content as the callback left it.
bool OfflineQueueFile::update(const std::function<bool(Contents&)>& change, QString* error, Contents* after) const {
    QDir().mkpath(folder_);
    // The lock is a file of its own, since saving replaces the queue file. Its folder has to exist
    // first, hence the mkpath above.
    QLockFile lock(path_ + QStringLiteral(".lock"));
    // A lock older than 10 seconds may be taken over as left behind, so the callback must stay
    // short and never wait for the network. Another window is given 3 seconds to finish before
    // this one gives up.
    lock.setStaleLockTime(10000);
    if (!lock.tryLock(3000)) {
        if (error)
            *error = QStringLiteral("The changes kept on this device are in use by another window");
        return false;
    }
    // Read again under the lock, not taken from memory, or entries added by another window since
    // the last load would be overwritten.
    Contents contents = load();
    if (!contents.problem.isEmpty() && error)
        *error = contents.problem;
    if (!change(contents)) {
        if (after)
            *after = contents;
        return true;
    }
    QString why;
    if (!save(contents, &why)) {
        if (error)
            *error = why;
        return false;
    }
    if (after)
        *after = contents;
    return true;
}

QString offlineQueueFolder() {
    if (!folderOverride().isEmpty())
        return folderOverride();
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("offline"));
}

void setOfflineQueueFolder(const QString& folder) { folderOverride() = folder; }

bool backendAway(state::Container& container) { return !container.read(connectivityProvider); }

// Follows the signed-in user and the connection, and loads the queue at once so the state is
// filled before anyone reads it. A user change loads that account's file before asking for a
// replay.
OfflineQueueNotifier::OfflineQueueNotifier(state::Container* container) : container_(container) {
    userSub_ = container_->listen(currentUserProvider, [this](const auto&) {
        load();
        requestReplay();
    });
    onlineSub_ = container_->listen(connectivityProvider, [this](const bool& online) {
        if (online)
            requestReplay();
    });
    load();
    // Not from inside the container's build of this value.
    QTimer::singleShot(0, this, &OfflineQueueNotifier::requestReplay);
}

QString OfflineQueueNotifier::queuedSentence() {
    return QStringLiteral("Saved on this device; it is sent when the server answers again.");
}

// Rereads the current account's file and publishes the result. Signed out, there is no file and
// the list is empty, which makes change and enqueue return false.
void OfflineQueueNotifier::load() {
    const auto user = container_->read(currentUserProvider);
    const QString account = user ? user->id : QString();
    // An earlier problem stays visible across reloads of the same account and is dropped when the
    // account changes, so one user's message is not shown to another.
    if (account != accountId_) {
        accountId_ = account;
        problem_.clear();
    }
    file_.reset();
    changes_.clear();
    if (!account.isEmpty()) {
        file_.emplace(offlineQueueFolder(), account);
        const OfflineQueueFile::Contents contents = file_->load();
        changes_ = contents.changes;
        if (!contents.problem.isEmpty()) {
            problem_ = contents.problem;
            // Said at once: with nothing left in the queue no badge would show it.
            showFailureNotice(contents.problem, contents.keptAs);
        }
    }
    publishState();
}

void OfflineQueueNotifier::reload() { load(); }

// Turns the list into plain variants for the views. It has to run after each change to changes_,
// problem_ or replaying_, as the views see nothing but this map.
void OfflineQueueNotifier::publishState() {
    QVariantList entries;
    QVariantMap pendingStock;
    for (const QueuedChange& c : changes_) {
        QVariantMap e;
        e.insert(QStringLiteral("requestId"), c.requestId);
        e.insert(QStringLiteral("kind"), int(c.kind));
        e.insert(QStringLiteral("summary"), c.summary());
        // A scan has no item yet, so its code stands in for the name.
        e.insert(QStringLiteral("itemName"), c.kind == QueuedChange::Kind::Scan ? c.code : c.itemName);
        e.insert(QStringLiteral("queuedAt"), QLocale().toString(c.queuedAt.toLocalTime(), QLocale::ShortFormat));
        e.insert(QStringLiteral("pending"), c.pending());
        e.insert(QStringLiteral("problem"), c.problem);
        e.insert(QStringLiteral("details"), c.details);
        // An adjustment is offered without its sign, because edit takes a positive number and puts
        // the sign back.
        e.insert(QStringLiteral("amount"), c.kind == QueuedChange::Kind::Adjust ? qAbs(c.amount) : c.amount);
        entries.append(e);
        // Adds up the waiting movements of an item: +5 and -2 give 3, to be shown on top of the
        // loaded stock. Entries that no longer wait are left out.
        if (c.pending() && c.pendingStockDelta() != 0)
            pendingStock.insert(c.itemId, pendingStock.value(c.itemId).toInt() + c.pendingStockDelta());
    }
    QVariantMap s;
    s.insert(QStringLiteral("count"), changes_.size());
    s.insert(QStringLiteral("entries"), entries);
    s.insert(QStringLiteral("problem"), problem_);
    s.insert(QStringLiteral("replaying"), replaying_);
    s.insert(QStringLiteral("pendingStock"), pendingStock);
    setState(s);
}

// Runs an edit on the file and takes over the resulting list. If the lock or the save failed, the
// list in memory stays as it was and the error is published instead. The callback sees the file's
// content, which may differ from changes_, so it has to look its entry up by request id.
bool OfflineQueueNotifier::change(const std::function<bool(OfflineQueueFile::Contents&)>& fn) {
    if (!file_)
        return false;
    OfflineQueueFile::Contents after;
    QString error;
    const bool ok = file_->update(fn, &error, &after);
    if (ok) {
        changes_ = after.changes;
        if (!after.problem.isEmpty())
            problem_ = after.problem;
    } else if (!error.isEmpty()) {
        problem_ = error;
    }
    publishState();
    return ok;
}

// Adds an entry at the end and returns whether it is kept on the device. A request id already in
// the queue also returns true, since that change is kept.
bool OfflineQueueNotifier::enqueue(QueuedChange c) {
    // Signed out: nowhere to keep it; the caller shows the failure itself.
    if (!file_)
        return false;
    if (c.requestId.isEmpty())
        c.requestId = newRequestId();
    c.queuedAt = QDateTime::currentDateTimeUtc();
    const bool ok = change([&](OfflineQueueFile::Contents& contents) {
        for (const QueuedChange& existing : contents.changes) {
            // The same request again (a second confirm of one sheet): kept once.
            if (existing.requestId == c.requestId)
                return false;
        }
        // A count is checked at replay against the stock it was made on: the last loaded stock
        // with the earlier waiting changes of the item on top, as the views showed it.
        if (c.kind == QueuedChange::Kind::Count && !c.sentDelta) {
            // With 10 loaded and a waiting +5 for the item, the count was made on a displayed 15.
            // Replay sends the +5 first, so the server should also have 15 when the count is
            // compared. A count with a fixed difference needs no such basis.
            for (const QueuedChange& earlier : contents.changes)
                if (earlier.itemId == c.itemId && earlier.pending())
                    c.seenQuantity += earlier.pendingStockDelta();
        }
        // The number is taken under the file lock, so two windows cannot hand out the same one.
        c.seq = contents.nextSeq++;
        contents.changes.append(c);
        return true;
    });
    if (!ok)
        showFailureNotice(QStringLiteral("Could not keep the change on this device: ") + problem_, problem_);
    return ok;
}

// The delta is signed and the request id comes from the caller, going unchanged to adjustQuantity
// at replay. An empty id is replaced in enqueue.
bool OfflineQueueNotifier::enqueueAdjust(const QString& requestId, const QString& organizationId,
                                         const QString& itemId, const QString& itemName, int delta,
                                         const QString& note) {
    QueuedChange c;
    c.kind = QueuedChange::Kind::Adjust;
    c.requestId = requestId;
    c.organizationId = organizationId;
    c.itemId = itemId;
    c.itemName = itemName;
    c.amount = delta;
    c.note = note;
    return enqueue(c);
}

// seenQuantity is the loaded stock, to which enqueue adds the waiting changes. If sentDelta is
// given, replay sends that difference as it is and does not compare the stock.
bool OfflineQueueNotifier::enqueueCount(const QString& requestId, const QString& organizationId,
                                        const QString& itemId, const QString& itemName, int count, int seenQuantity,
                                        std::optional<int> sentDelta, const QString& note) {
    QueuedChange c;
    c.kind = QueuedChange::Kind::Count;
    c.requestId = requestId;
    c.organizationId = organizationId;
    c.itemId = itemId;
    c.itemName = itemName;
    c.amount = count;
    c.seenQuantity = seenQuantity;
    c.sentDelta = sentDelta;
    c.note = note;
    return enqueue(c);
}

// Without a request id from the caller, each call gets a new one, so adding the same item twice
// leaves two entries.
bool OfflineQueueNotifier::enqueueCartAdd(const QString& organizationId, const QString& itemId,
                                          const QString& itemName, int quantity) {
    QueuedChange c;
    c.kind = QueuedChange::Kind::CartAdd;
    c.organizationId = organizationId;
    c.itemId = itemId;
    c.itemName = itemName;
    c.amount = quantity;
    return enqueue(c);
}

// Only the code is known offline; replayOne looks up the item and checks the stock when it is
// sent.
bool OfflineQueueNotifier::enqueueScan(const QString& organizationId, const QString& code, int quantity) {
    QueuedChange c;
    c.kind = QueuedChange::Kind::Scan;
    c.organizationId = organizationId;
    c.code = code;
    c.amount = quantity;
    return enqueue(c);
}

// Leaves the entry in the queue with the reason for the user, who can retry, edit or discard it.
// If the entry has gone meanwhile, nothing is written.
void OfflineQueueNotifier::markProblem(const QString& requestId, const QString& problem, const QString& details) {
    change([&](OfflineQueueFile::Contents& contents) {
        for (QueuedChange& c : contents.changes) {
            if (c.requestId == requestId) {
                c.problem = problem;
                c.details = details;
                c.sending = false;
                return true;
            }
        }
        return false;
    });
}

void OfflineQueueNotifier::removeChange(const QString& requestId) {
    change([&](OfflineQueueFile::Contents& contents) {
        const qsizetype before = contents.changes.size();
        contents.changes.removeIf([&](const QueuedChange& c) { return c.requestId == requestId; });
        // An unchanged size means another window removed it already, and the file need not be
        // saved.
        return contents.changes.size() != before;
    });
}

// The entry point for each trigger: sign-in, a returning connection, a retry or an edit. It may be
// called at any time, because replay itself deals with a run in progress.
void OfflineQueueNotifier::requestReplay() {
    if (backendAway(*container_))
        return;
    // Another window may have sent some, or added some, meanwhile.
    load();
    if (!changes_.isEmpty())
        spawn(replay());
}

QCoro::Task<void> OfflineQueueNotifier::replay() {
    // A second call during a run does not start another one. It leaves a mark, and the running
    // replay asks again at its end, so a request made midway is not lost.
    if (replaying_) {
        replayAgain_ = true;
        co_return;
    }
    if (!file_ || backendAway(*container_))
        co_return;
    // One window sends at a time; another one finds the lock taken and leaves it.
    auto replayLock = std::make_shared<QLockFile>(file_->path() + QStringLiteral(".replay"));
    // This lock is held across network waits of unknown length, so its age must not make it look
    // abandoned; 0 turns that test off. It is separate from the update lock so that entries can
    // still be added and edited during a send.
    replayLock->setStaleLockTime(0);
    if (!replayLock->tryLock(0)) {
        // Another window sends now; look again once it may be done.
        QTimer::singleShot(replayRetryMs, this, &OfflineQueueNotifier::requestReplay);
        co_return;
    }
    // The notifier can be destroyed while a request is awaited, so self is checked after the wait
    // before any member is touched.
    QPointer<OfflineQueueNotifier> self(this);
    replaying_ = true;
    publishState();
    // Each entry is tried at most once per run. This ends the loop even if a handled entry still
    // waits, for example because its removal could not be saved.
    QSet<QString> tried;
    bool applied = false;
    for (;;) {
        // Reading anew each round picks up entries added, edited or discarded during the last
        // request. The first waiting one has the lowest number, so changes go out in the order
        // they were made.
        load();
        std::optional<QueuedChange> next;
        for (const QueuedChange& c : changes_) {
            if (c.pending() && !tried.contains(c.requestId)) {
                next = c;
                break;
            }
        }
        if (!next)
            break;
        tried.insert(next->requestId);
        const bool reached = co_await replayOne(*next);
        if (!self)
            co_return;
        // No answer means the later entries would fail too, and skipping ahead would break their
        // order. The run stops and the rest wait for the next trigger.
        if (!reached)
            break;
        // Set for an entry the server refused as well: true from replayOne means it was dealt
        // with, not that it succeeded. The catalog is then reloaded, which also brings in the
        // stock a refusal was based on.
        applied = true;
    }
    replaying_ = false;
    // Released before requestReplay is called below, as a new run in this same window would
    // otherwise find the lock taken.
    replayLock->unlock();
    load();
    if (applied) {
        invalidateCatalog(*container_);
        // The cart is refreshed only if it has already been built; there is no need to create it
        // for this.
        if (container_->contains(cartProvider.key()))
            spawn(container_->notifier(cartProvider).refresh());
    }
    if (replayAgain_) {
        replayAgain_ = false;
        requestReplay();
    }
}

// Sends one entry and settles it in the file. True means it was removed or given a problem text
// and the run may go on; false means the server was out of reach or the notifier is gone, and the
// run must stop. The entry is passed by value because load replaces changes_ while this waits.
QCoro::Task<bool> OfflineQueueNotifier::replayOne(QueuedChange c) {
    QPointer<OfflineQueueNotifier> self(this);
    state::Container* container = container_;
    // addItem gets no request id, unlike adjustQuantity, so a repeated cart addition cannot be
    // recognized by one. The sending flag stands in for it.
    const bool cartLike = c.kind == QueuedChange::Kind::CartAdd || c.kind == QueuedChange::Kind::Scan;
    // Tells a failure of the cart addition from one of the lookups before it, which change nothing
    // on the server.
    bool sent = false;
    std::optional<QString> note;
    if (!c.note.isEmpty())
        note = c.note;
    try {
        if (cartLike && c.sending) {
            // Sent once before and its answer never came: adding again could add twice.
            markProblem(c.requestId, kMayHaveArrived, QString());
            co_return true;
        }
        if (c.kind == QueuedChange::Kind::Adjust) {
            auto stock = container->read(stockRepositoryProvider);
            co_await stock->adjustQuantity(c.amount, c.itemId, note, c.requestId);
        } else if (c.kind == QueuedChange::Kind::Count) {
            int delta = 0;
            if (c.sentDelta) {
                // A difference fixed earlier is sent again unchanged. Comparing the stock now
                // would be misleading, as the first attempt may already have moved it.
                delta = *c.sentDelta;
            } else {
                auto items = container->read(itemsRepositoryProvider);
                const InventoryItem fresh = co_await items->getItem(c.itemId);
                if (!self)
                    co_return false;
                // A count holds only for the stock it was made on. If 10 was seen and the server
                // now has 8, somebody moved stock in between, and the user decides instead of the
                // count overwriting that.
                if (fresh.quantity() != c.seenQuantity) {
                    const QString why =
                        QStringLiteral("The stock changed from %1 to %2 while this count waited, so it was not "
                                       "applied. Retry sets it to %3 now.")
                            .arg(c.seenQuantity)
                            .arg(fresh.quantity())
                            .arg(c.amount);
                    const int latest = fresh.quantity();
                    change([&](OfflineQueueFile::Contents& contents) {
                        for (QueuedChange& q : contents.changes)
                            if (q.requestId == c.requestId) {
                                q.problem = why;
                                // Stored so that retry can take 8 as the new basis without asking
                                // the server first.
                                q.latestQuantity = latest;
                                return true;
                            }
                        return false;
                    });
                    co_return true;
                }
                // The server takes a difference, not a total: a count of 12 on a stock of 10 sends
                // +2.
                delta = c.amount - fresh.quantity();
                // The stock already equals the count, so the entry is done without a request.
                if (delta == 0) {
                    removeChange(c.requestId);
                    co_return true;
                }
                // Kept before it leaves: a resend after a lost answer repeats this change.
                change([&](OfflineQueueFile::Contents& contents) {
                    for (QueuedChange& q : contents.changes)
                        if (q.requestId == c.requestId) {
                            q.sentDelta = delta;
                            return true;
                        }
                    return false;
                });
            }
            auto stock = container->read(stockRepositoryProvider);
            co_await stock->adjustQuantity(delta, c.itemId, note, c.requestId);
        } else {
            QString itemId = c.itemId;
            if (c.kind == QueuedChange::Kind::Scan) {
                ListItemsQuery query;
                query.organizationId = c.organizationId;
                query.limit = 30;
                query.entireCatalog = true;
                query.exactSku = c.code;
                auto items = container->read(itemsRepositoryProvider);
                const QList<InventoryItem> found = co_await items->listItems(query);
                if (!self)
                    co_return false;
                std::optional<InventoryItem> match;
                // The answer is checked again here: the SKU must be non-empty and equal to the
                // code, ignoring case. The first such item is taken.
                for (const InventoryItem& item : found)
                    if (!item.sku().isEmpty() && item.sku().toLower() == c.code.toLower()) {
                        match = item;
                        break;
                    }
                if (!match) {
                    markProblem(c.requestId,
                                QStringLiteral("No item with SKU \u201c%1\u201d. Create it from inventory first.").arg(c.code),
                                QString());
                    co_return true;
                }
                // A scan for more than the stock on hand is flagged rather than put in the cart.
                // The entry stays, so it can be retried once stock has come in.
                if (match->quantity() < c.amount) {
                    markProblem(c.requestId,
                                QStringLiteral("Only %1 on hand for %2 (need %3).")
                                    .arg(QString::number(match->quantity()), match->name(), QString::number(c.amount)),
                                QString());
                    co_return true;
                }
                itemId = match->id();
            }
            // Written to the file before the request leaves. If the program ends before the
            // answer, the next run finds the flag and asks the user rather than adding a second
            // time.
            change([&](OfflineQueueFile::Contents& contents) {
                for (QueuedChange& q : contents.changes)
                    if (q.requestId == c.requestId) {
                        q.sending = true;
                        return true;
                    }
                return false;
            });
            sent = true;
            auto cart = container->read(cartRepositoryProvider);
            co_await cart->addItem(itemId, c.organizationId, c.amount);
        }
    } catch (const supa::NetworkError& e) {
        if (!self)
            co_return false;
        // When the connection failed during a lookup or a stock change, the entry stays as it is
        // and goes out again later, a stock change under the same request id.
        if (sent) {
            // The request may have been carried out although the answer was lost, so the entry is
            // flagged for the user instead of being resent.
            if (e.mayHaveArrived()) {
                markProblem(c.requestId, kMayHaveArrived, errorText(std::current_exception()));
            } else {
                // It never left: it waits as it was.
                change([&](OfflineQueueFile::Contents& contents) {
                    for (QueuedChange& q : contents.changes)
                        if (q.requestId == c.requestId) {
                            q.sending = false;
                            return true;
                        }
                    return false;
                });
            }
        }
        co_return false;
    } catch (...) {
        if (!self)
            co_return false;
        // Any other failure counts as a refusal of this entry alone: it is flagged with the
        // sentence and the details, and the run goes on with the next one.
        const std::exception_ptr error = std::current_exception();
        markProblem(c.requestId, failureSentence(error), errorText(error));
        co_return true;
    }
    if (!self)
        co_return false;
    // Reached only when the request succeeded. Removing the entry any earlier would lose the
    // change if the request failed.
    removeChange(c.requestId);
    co_return true;
}

// Puts a flagged entry back in line. For a count of 12 flagged because the stock went from 10 to
// 8, the basis becomes 8, and replay sends +4 if the server still has 8; if it moved again, the
// count is flagged again.
void OfflineQueueNotifier::retry(const QString& requestId) {
    change([&](OfflineQueueFile::Contents& contents) {
        for (QueuedChange& c : contents.changes) {
            if (c.requestId != requestId)
                continue;
            // A count flagged because the stock moved is applied against the stock seen then.
            if (c.kind == QueuedChange::Kind::Count && c.latestQuantity && !c.sentDelta)
                c.seenQuantity = *c.latestQuantity;
            c.latestQuantity.reset();
            c.problem.clear();
            c.details.clear();
            // Clearing the flag allows a cart addition to be sent again after a lost answer. That
            // decision is the user's, who was told to check the cart first.
            c.sending = false;
            return true;
        }
        return false;
    });
    requestReplay();
}

void OfflineQueueNotifier::discard(const QString& requestId) { removeChange(requestId); }

// Replaces the amount of an entry and returns the sentence to show, empty when the text was
// accepted or the entry no longer exists. The text is checked inside the callback because the
// lowest allowed value depends on the entry's kind.
QString OfflineQueueNotifier::edit(const QString& requestId, const QString& amountText) {
    bool ok = false;
    const QString digits = amountText.trimmed();
    const int amount = digits.toInt(&ok);
    QString why;
    change([&](OfflineQueueFile::Contents& contents) {
        for (QueuedChange& c : contents.changes) {
            if (c.requestId != requestId)
                continue;
            const bool count = c.kind == QueuedChange::Kind::Count;
            // A count may be 0, the other kinds need at least 1. The limit of nine characters also
            // refuses very large numbers that would still fit an int.
            if (!ok || digits.size() > 9 || amount < (count ? 0 : 1)) {
                why = count ? QStringLiteral("Enter a whole number of 0 or more.")
                            : QStringLiteral("Enter a whole number of 1 or more.");
                return false;
            }
            // The text carries no direction, so the old sign is kept: a removal of 3 edited to 5
            // becomes -5.
            if (c.kind == QueuedChange::Kind::Adjust)
                c.amount = c.amount < 0 ? -amount : amount;
            else
                c.amount = amount;
            if (count) {
                // The stored difference belonged to the old count, so it is dropped and replay
                // works out a new one. A stock noted when the entry was flagged becomes the basis,
                // as in retry.
                c.sentDelta.reset();
                if (c.latestQuantity)
                    c.seenQuantity = *c.latestQuantity;
                c.latestQuantity.reset();
            }
            c.problem.clear();
            c.details.clear();
            c.sending = false;
            return true;
        }
        return false;
    });
    // A refused text has changed nothing, so there is nothing new to send.
    if (why.isEmpty())
        requestReplay();
    return why;
}

// Loads first, so the dialog opens on the file's present content, including changes made by
// another window.
void OfflineQueueNotifier::openList() {
    load();
    // The lambda captures nothing, which matters because the coroutine outlives it: anything
    // captured would be gone after the first suspension.
    auto open = []() -> QCoro::Task<> {
        co_await uiServices().dialogs->open(QStringLiteral("features/offline/OfflineQueueDialog.qml"));
    };
    spawn(open());
}

// Asks before signing out and returns the answer. With an empty queue the caller's own question is
// used; otherwise the text names how many changes still wait.
QCoro::Task<bool> confirmSignOut(state::Container& container, ConfirmRequest plain) {
    OfflineQueueNotifier& queue = container.notifier(offlineQueueProvider);
    // Another window may have added or sent entries, so the number is taken from a fresh read.
    queue.reload();
    const int n = queue.count();
    if (n == 0)
        co_return co_await uiServices().dialogs->confirm(plain);
    ConfirmRequest ask;
    ask.title = QStringLiteral("Sign out with unsent changes?");
    // No conditional expression: g++ 12 destroys its temporaries twice inside a coroutine.
    QString count = QStringLiteral("%1 changes made offline have not been sent yet.").arg(n);
    if (n == 1)
        count = QStringLiteral("1 change made offline has not been sent yet.");
    ask.message = count + QStringLiteral(" They stay on this device and are sent when you sign in here again.");
    ask.confirmLabel = QStringLiteral("Sign out");
    co_return co_await uiServices().dialogs->confirm(ask);
}

// Kept alive for the life of the container, so the queue goes on listening for the connection and
// the user even when no view shows it.
const state::NotifierProvider<OfflineQueueNotifier> offlineQueueProvider{
    QStringLiteral("offlineQueueProvider"),
    [](state::Ref ref) { return std::make_unique<OfflineQueueNotifier>(&ref.container()); },
    state::Lifetime::KeepAlive};

}  // namespace corvane
