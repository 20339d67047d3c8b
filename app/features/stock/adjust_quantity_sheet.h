#pragma once
// The one sheet for manual stock changes: add, remove, or correct the count, with a note and,
// when stock goes down, the units recorded on an open job. The figures and the confirm checks
// are pure functions; the state applies the change once per sheet, however often it is
// confirmed (one request id for the sheet's life).

#include "core/screen_state.h"
#include "core/spawn.h"
#include "data/stock/adjust_request.h"
#include "shared/models/item.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

namespace corvane {

struct AdjustFigures {
    std::optional<qint64> amount;     // the typed whole number; none when the text is not one
    std::optional<qint64> delta;
    std::optional<qint64> resulting;
    bool willBeLow = false;
    bool negative = false;
    bool canAssignJob = false;
};
// The amount field takes at most this many digits.
inline constexpr int maxAdjustDigits = 9;
inline constexpr int maxAdjustNoteLength = 500;

AdjustFigures adjustFigures(AdjustMode mode, qint64 quantity, qint64 minQuantity, const QString& amountText);

struct AdjustCheckInput {
    AdjustMode mode = AdjustMode::Add;
    qint64 quantity = 0;
    qint64 minQuantity = 0;
    QString amountText;
    QString note;
    bool assignToJob = false;
    QString jobId;  // empty: none chosen
};
// The reason confirming is refused, or empty when it may go ahead.
QString adjustConfirmError(const AdjustCheckInput& in);
// The note sent: trimmed, else "correction" in correct mode, else none.
std::optional<QString> adjustNoteToSend(AdjustMode mode, const QString& note);

class AdjustQuantitySheetState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    // The item as the sheet opened on it: id, name, sku, quantity, minQuantity,
    // organizationId, priceCents, costCents (set once).
    Q_PROPERTY(QVariantMap item READ item WRITE setItem NOTIFY changed)
    // 0 add, 1 remove, 2 correct (set once).
    Q_PROPERTY(int mode READ modeValue WRITE setModeValue NOTIFY changed)
    Q_PROPERTY(QString amountText READ amountText WRITE setAmountText NOTIFY changed)
    Q_PROPERTY(QString noteText READ noteText WRITE setNoteText NOTIFY changed)
    Q_PROPERTY(bool assignToJob READ assignToJob WRITE setAssignToJob NOTIFY changed)
    Q_PROPERTY(QString selectedJobId READ selectedJobId WRITE setSelectedJobId NOTIFY changed)
    Q_PROPERTY(QString itemName READ itemName NOTIFY changed)
    Q_PROPERTY(int currentQuantity READ currentQuantity NOTIFY changed)
    Q_PROPERTY(QString resultingText READ resultingText NOTIFY changed)
    Q_PROPERTY(bool warnResult READ warnResult NOTIFY changed)
    Q_PROPERTY(QString lowWarning READ lowWarning NOTIFY changed)
    Q_PROPERTY(bool canAssignJob READ canAssignJob NOTIFY changed)
    Q_PROPERTY(bool confirmEnabled READ confirmEnabled NOTIFY changed)
    Q_PROPERTY(bool jobsLoading READ jobsLoading NOTIFY jobsChanged)
    Q_PROPERTY(QString jobsError READ jobsError NOTIFY jobsChanged)
    // [{id, name}] of the open jobs.
    Q_PROPERTY(QVariantList jobs READ jobs NOTIFY jobsChanged)
    // True while the chosen job was found closed at confirm: the sheet offers to reopen it or
    // to pick another (nothing was removed).
    Q_PROPERTY(bool closedJobChoice READ closedJobChoice NOTIFY changed)

public:
    explicit AdjustQuantitySheetState(QObject* parent = nullptr);
    AdjustQuantitySheetState(state::Container* container, QObject* parent);

    QVariantMap item() const { return item_; }
    void setItem(const QVariantMap& item);
    AdjustMode mode() const { return mode_; }
    int modeValue() const { return static_cast<int>(mode_); }
    void setModeValue(int mode);
    QString amountText() const { return amountText_; }
    void setAmountText(const QString& text);
    QString noteText() const { return noteText_; }
    void setNoteText(const QString& text);
    bool assignToJob() const { return assignToJob_; }
    void setAssignToJob(bool on);
    QString selectedJobId() const { return selectedJobId_; }
    void setSelectedJobId(const QString& id);

    QString itemName() const { return item_.value(QStringLiteral("name")).toString(); }
    int currentQuantity() const { return quantity_; }
    QString resultingText() const;
    bool warnResult() const;
    QString lowWarning() const;
    bool canAssignJob() const { return figures().canAssignJob; }
    bool confirmEnabled() const { return !busy() && !figures().negative; }
    bool jobsLoading() const { return jobsLoading_; }
    QString jobsError() const { return jobsError_; }
    QVariantList jobs() const { return jobs_; }
    bool closedJobChoice() const { return !closedJobId_.isEmpty(); }
    // The id every confirm of this sheet sends.
    QString requestId() const { return requestId_; }
    // The event of the applied change (empty before), for the notice's "Undo".
    Q_INVOKABLE QString appliedEventId() const { return appliedEventId_; }

    // Returns at once while a confirm runs (Enter can reach a disabled button).
    Q_INVOKABLE void confirm() { spawn(confirmFlow()); }
    // True when the change (and the job line, if any) was applied.
    QCoro::Task<bool> runConfirm();
    // The two ways on from a closed job: open it again and go ahead with the removal, or
    // drop it and choose again.
    Q_INVOKABLE void reopenClosedJob() { spawn(reopenThenConfirm()); }
    Q_INVOKABLE void pickAnotherJob();
    QCoro::Task<bool> reopenFlow();

signals:
    void changed();
    void jobsChanged();
    // The change was applied: the sheet closes with success.
    void applied();
    // The server is away: the change waits on this device; the sheet closes, and the opener
    // says so.
    void queued();

private:
    void inputChanged();
    QCoro::Task<> confirmFlow() { co_await runConfirm(); }
    QCoro::Task<> reopenThenConfirm() { co_await reopenFlow(); }
    void start();
    void jobsUpdated();
    AdjustFigures figures() const;

    QVariantMap item_;
    AdjustMode mode_ = AdjustMode::Add;
    int quantity_ = 0;
    int minQuantity_ = 0;
    QString amountText_ = QStringLiteral("1");
    QString noteText_;
    bool assignToJob_ = false;
    QString selectedJobId_;
    QString requestId_;
    QString appliedEventId_;
    bool jobsLoading_ = false;
    QString jobsError_;
    QVariantList jobs_;
    bool jobsWatched_ = false;
    QString closedJobId_;
};

}  // namespace corvane
