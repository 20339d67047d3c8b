#pragma once
// Counting stock by scanning: choose a folder (with its subfolders) or the whole inventory,
// scan or type codes (each scan adds the Qty, 1 unless changed) without seeing the stock,
// then review expected against counted and apply every difference as one correction call.
// The count itself lives on the backend, so another device can add to it and a restart
// loses nothing.

#include "core/screen_state.h"
#include "core/spawn.h"
#include "data/stock/stock_count.h"

#include <QPointer>
#include <QQueue>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

namespace corvane {

class StockCountScreenState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    // The folder the screen opened with (preselected); null or "" for the whole inventory.
    Q_PROPERTY(QVariant folderId READ folderId WRITE setFolderId NOTIFY scopeChanged)
    // "scope", "count", "review", "applied"
    Q_PROPERTY(QString phase READ phase NOTIFY phaseChanged)
    // [{id, name, depth}], the whole inventory first with id "".
    Q_PROPERTY(QVariantList scopeChoices READ scopeChoices NOTIFY scopeChanged)
    Q_PROPERTY(QString scopeName READ scopeName NOTIFY phaseChanged)
    Q_PROPERTY(QString quantityText READ quantityText WRITE setQuantityText NOTIFY quantityTextChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool messageIsError READ messageIsError NOTIFY messageChanged)
    Q_PROPERTY(int pendingScans READ pendingScans NOTIFY pendingScansChanged)
    // The answers to the last scans, newest first: [{key, text, error}], so a refusal in the
    // middle of a burst stays readable.
    Q_PROPERTY(QVariantList recentScans READ recentScans NOTIFY messageChanged)
    // Counting: [{itemId, title, sku, counted}], newest first.
    Q_PROPERTY(QVariantList lines READ lines NOTIFY linesChanged)
    Q_PROPERTY(int lineCount READ lineCount NOTIFY linesChanged)
    // Review: [{itemId, title, sku, expected, counted, difference, differenceText, valueText,
    // changed, gone, note}] and the uncounted [{itemId, title, sku, expected, valueText}].
    Q_PROPERTY(QVariantList reviewRows READ reviewRows NOTIFY reviewChanged)
    Q_PROPERTY(QVariantList uncountedRows READ uncountedRows NOTIFY reviewChanged)
    Q_PROPERTY(QString summaryText READ summaryText NOTIFY reviewChanged)
    Q_PROPERTY(int changedCount READ changedCount NOTIFY reviewChanged)
    Q_PROPERTY(bool zeroUncounted READ zeroUncounted WRITE setZeroUncounted NOTIFY reviewChanged)
    Q_PROPERTY(QString liveText READ liveText NOTIFY reviewChanged)

public:
    explicit StockCountScreenState(QObject* parent = nullptr);
    StockCountScreenState(state::Container* container, QObject* parent);

    QVariant folderId() const;
    void setFolderId(const QVariant& id);
    QString phase() const { return phase_; }
    QVariantList scopeChoices() const;
    QString scopeName() const;
    QString quantityText() const { return quantityText_; }
    void setQuantityText(const QString& text);
    QString message() const { return message_; }
    bool messageIsError() const { return messageIsError_; }
    int pendingScans() const { return int(queue_.size()) + (draining_ ? 1 : 0); }
    QVariantList recentScans() const { return recent_; }
    static constexpr int recentScanCount = 6;
    QVariantList lines() const;
    int lineCount() const { return int(lines_.size()); }
    QVariantList reviewRows() const;
    QVariantList uncountedRows() const;
    QString summaryText() const;
    int changedCount() const;
    bool zeroUncounted() const { return zeroUncounted_; }
    void setZeroUncounted(bool zero);
    QString liveText() const { return liveText_; }
    std::optional<QString> countId() const;

    // Starts (or joins) the open count of the chosen scope ("" for the whole inventory).
    Q_INVOKABLE void startCount(const QString& folderId) { spawn(startFlow(folderId)); }
    // A scan or a typed code: queued, and taken in order, so back-to-back scans all land.
    Q_INVOKABLE void submit(const QString& code);
    Q_INVOKABLE void setCounted(const QString& itemId, const QString& text) { spawn(setCountedFlow(itemId, text)); }
    Q_INVOKABLE void removeLine(const QString& itemId) { spawn(removeFlow(itemId)); }
    // Asks for the figure of an item nobody counted (the review's list) and records it.
    Q_INVOKABLE void countItem(const QString& itemId) { spawn(countItemFlow(itemId)); }
    Q_INVOKABLE void openReview() { spawn(reviewFlow()); }
    Q_INVOKABLE void backToCount();
    Q_INVOKABLE void apply() { spawn(applyFlow()); }
    Q_INVOKABLE void discard() { spawn(discardFlow()); }
    Q_INVOKABLE void printReport() { spawn(pdfFlow(false)); }
    Q_INVOKABLE void saveReport() { spawn(pdfFlow(true)); }
    Q_INVOKABLE void saveCsv() { spawn(csvFlow()); }
    Q_INVOKABLE void done();

    QCoro::Task<> startFlow(QString folderId);
    // Resolves once every queued scan has been answered.
    QCoro::Task<> drained();
    QCoro::Task<> setCountedFlow(QString itemId, QString text);
    QCoro::Task<> removeFlow(QString itemId);
    QCoro::Task<> countItemFlow(QString itemId);
    QCoro::Task<> reviewFlow();
    QCoro::Task<> applyFlow();
    QCoro::Task<> discardFlow();
    QCoro::Task<> pdfFlow(bool save);
    QCoro::Task<> csvFlow();
    // Reads the lines (counting) or the review afresh without the busy state; live updates
    // land here.
    QCoro::Task<> refreshQuietly();

signals:
    void phaseChanged();
    void scopeChanged();
    void quantityTextChanged();
    void messageChanged();
    void pendingScansChanged();
    void linesChanged();
    void reviewChanged();
    // A scan was answered: the view selects the code field's text so the next scan replaces it.
    void scanDone();

private:
    struct Scan {
        QString code;
        qint64 quantity = 1;
    };
    void start();
    void setPhase(const QString& phase);
    void setMessage(const QString& text, bool error);
    void takeReview(const StockCountReview& review);
    void takeLine(const CountedLine& line);
    void follow();
    // The count was discarded elsewhere or went with its folder: back to choosing.
    void closeGoneCount();
    VarianceReport report() const;
    QCoro::Task<> drain();

    std::optional<QString> initialFolder_;
    QString phase_ = QStringLiteral("scope");
    std::optional<StockCountInfo> count_;
    QString quantityText_ = QStringLiteral("1");
    QString message_;
    bool messageIsError_ = false;
    QQueue<Scan> queue_;
    QVariantList recent_;
    int scanSerial_ = 0;
    void noteScan(const QString& text, bool error);
    bool draining_ = false;
    QList<CountedLine> lines_;
    std::optional<StockCountReview> review_;
    std::optional<StockCountApplied> applied_;
    bool zeroUncounted_ = false;
    // One id per apply the user means, kept for its retries; a new one after it succeeded.
    QString applyRequestId_;
    QString liveText_;
    int generation_ = 0;
    // A flow that asks first (apply, discard, a count typed in a prompt) runs once at a time,
    // also while its question is open.
    bool asking_ = false;
    QPointer<StockCountLive> live_;
};

}  // namespace corvane
