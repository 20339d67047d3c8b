#pragma once
// Stock counts: a draft kept on the backend (one open count per folder or inventory, shared by
// every device and member counting it), the review of what was counted against the stock,
// and the apply that writes every difference as a correction in one call. Also the variance
// report built from a review or an apply, as CSV and as a printable document.

#include "core/state/providers.h"

#include <supa/client.h>

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace corvane {

namespace pdf {
class PdfDocument;
}

// The largest count one item takes (the stock column's limit).
inline constexpr qint64 maxCountedQuantity = 2147483647;
// A scanned or typed code longer than this is refused before it is sent.
inline constexpr int maxCountCodeLength = 200;

struct StockCountInfo {
    QString id;
    QString organizationId;
    std::optional<QString> folderId;  // none: the whole inventory
    QString folderName;
    QString status;  // open, applied, discarded
    QDateTime appliedAt;
    QString appliedByName;
    QString applyRequestId;  // the request that applied it
    static StockCountInfo fromJson(const QJsonObject& json);
    bool isOpen() const { return status == QLatin1String("open"); }
};

// A line as counting shows it: no stock figure (the count is blind).
struct CountedLine {
    QString itemId;
    QString name;
    QString sku;
    QString parentName;
    qint64 counted = 0;
    static CountedLine fromJson(const QJsonObject& json);
    // "Work Gloves / L" for a variation, the name otherwise.
    QString displayName() const;
};

// One row of a review or of an applied count's report.
struct VarianceRow {
    QString itemId;
    QString name;
    QString sku;
    QString parentName;
    qint64 expected = 0;
    std::optional<qint64> counted;  // none: not counted
    std::optional<qint64> costCents;
    qint64 quantityAtCount = 0;
    bool changed = false;  // the stock moved since the line was counted
    bool gone = false;     // the item left the count (deleted, moved, given variations)
    QString countedByName;
    static VarianceRow fromJson(const QJsonObject& json);
    QString displayName() const;
    qint64 difference() const { return counted ? *counted - expected : 0; }
    // The difference at cost, when the item has a cost.
    std::optional<qint64> valueCents() const;
};

struct StockCountApplied {
    int corrections = 0;
    qint64 unitsAdded = 0;
    qint64 unitsRemoved = 0;
    qint64 valueCents = 0;
    bool zeroedUncounted = false;
    bool replayed = false;
    QDateTime appliedAt;
    QList<VarianceRow> lines;  // the corrections, counted = the new quantity
    QStringList skipped;       // items that had left the count
    static StockCountApplied fromJson(const QJsonObject& json);
};

struct StockCountReview {
    StockCountInfo count;
    QList<VarianceRow> lines;      // counted
    QList<VarianceRow> uncounted;  // items of the scope nobody counted (open counts only)
    std::optional<StockCountApplied> applied;  // what the apply did, once applied
    static StockCountReview fromJson(const QJsonObject& json);
    // Lines whose stock moved since they were counted, or whose item left the count.
    int changedCount() const;
};

// Parses a counted quantity as typed: digits only (spaces around allowed); none for empty
// text, a sign, a fraction, or more than the largest count. `error` says which.
std::optional<qint64> parseCountQuantity(const QString& text, QString* error = nullptr);
// The code as it is sent: trimmed, control characters refused. Empty with `error` set when it
// cannot be a code.
QString cleanCountCode(const QString& raw, QString* error = nullptr);

class StockCountRepository {
public:
    explicit StockCountRepository(supa::Client* client = nullptr) : client_(client) {}

    // The open count of the folder (with its subfolders) or, without one, of the inventory;
    // started when there is none.
    QCoro::Task<StockCountInfo> start(QString organizationId, std::optional<QString> folderId) const;
    // A scan or a typed code: adds `quantity` (add) or sets the counted figure (set).
    QCoro::Task<CountedLine> scan(QString countId, QString code, qint64 quantity, bool set) const;
    QCoro::Task<CountedLine> record(QString countId, QString itemId, qint64 quantity, bool set) const;
    QCoro::Task<> removeLine(QString countId, QString itemId) const;
    QCoro::Task<> discard(QString countId) const;
    QCoro::Task<StockCountReview> review(QString countId) const;
    // One call for every correction; a repeat of `requestId` answers with the first result.
    QCoro::Task<StockCountApplied> apply(QString countId, QString requestId, bool zeroUncounted,
                                         bool confirmChanged) const;

private:
    supa::Client* client_;
};

inline const state::Provider<std::shared_ptr<StockCountRepository>> stockCountRepositoryProvider{
    QStringLiteral("stockCountRepositoryProvider"), [](state::Ref) { return std::make_shared<StockCountRepository>(); },
    state::Lifetime::KeepAlive};

// Follows a count while it is shown: its lines, its status and the stock of its inventory,
// from every device. `changed` comes 300 ms after the last change of a burst. Nothing when
// live updates are off or there is no backend client.
class StockCountLive : public QObject {
    Q_OBJECT
public:
    static constexpr int settleMs = 300;
    StockCountLive(QString countId, QString organizationId, supa::Client* client = nullptr, QObject* parent = nullptr);
    ~StockCountLive() override;

signals:
    void changed();

private:
    QPointer<supa::RealtimeClient> realtime_;
    QPointer<supa::RealtimeChannel> channel_;
    QTimer settle_;
};

// The variance report: every counted line (and the uncounted items, with what the apply does
// to them), expected, counted, difference and its value at cost.
struct VarianceReport {
    QString inventoryName;
    QString scopeName;  // the folder, or "Whole inventory"
    QList<VarianceRow> rows;
    QList<VarianceRow> uncounted;
    bool zeroUncounted = false;
    bool applied = false;
    QDateTime appliedAt;

    static VarianceReport fromReview(const StockCountReview& review, bool zeroUncounted);
    static VarianceReport fromApplied(const StockCountReview& review, const StockCountApplied& applied);

    // Rows whose difference is not 0 (uncounted rows count when zeroed).
    int differenceCount() const;
    qint64 totalValueCents() const;

    QString csv() const;
    pdf::PdfDocument document(const QDateTime& now) const;
    // "Main_Workshop_Bins_count.pdf" / ".csv"
    QString fileStem() const;
};

}  // namespace corvane
