#pragma once
// The counter-top page for filling the transfer cart with a barcode scanner: each code is
// looked up as an exact SKU in the selected inventory, checked against the stock on hand and
// added to the draft cart with the quantity of the small Qty field.

#include "core/screen_state.h"
#include "core/spawn.h"
#include "shared/models/item.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <deque>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

namespace corvane {

// The Qty field's value: its trimmed digits, or 1 when empty, not a number, 0, or longer than
// nine digits.
int shopStationQuantity(const QString& text);

class ShopStationScreenState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString quantityText READ quantityText WRITE setQuantityText NOTIFY quantityTextChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool messageIsError READ messageIsError NOTIFY messageChanged)
    Q_PROPERTY(QString inventoryName READ inventoryName NOTIFY cartChanged)
    Q_PROPERTY(int lineCount READ lineCount NOTIFY cartChanged)
    Q_PROPERTY(int itemCount READ itemCount NOTIFY cartChanged)
    // The first 12 cart lines: [{itemId, title, subtitle}].
    Q_PROPERTY(QVariantList previewLines READ previewLines NOTIFY cartChanged)
    // "…and {n} more on Transfer list", or empty.
    Q_PROPERTY(QString moreText READ moreText NOTIFY cartChanged)
    // Codes scanned while a look-up runs wait here and are taken in order.
    Q_PROPERTY(int waitingCount READ waitingCount NOTIFY queueChanged)
    // What became of each recent code, newest first: [{key, code, text, error}].
    Q_PROPERTY(QVariantList results READ results NOTIFY resultsChanged)
    // A parent scanned by its own SKU: {parentName, rows: [{itemId, title, subtitle, quantity}]}
    // to pick a variation from, or empty.
    Q_PROPERTY(QVariantMap variationChoice READ variationChoice NOTIFY variationChoiceChanged)

public:
    static constexpr int previewSize = 12;
    static constexpr int lookupLimit = 30;
    static constexpr int resultsKept = 20;

    explicit ShopStationScreenState(QObject* parent = nullptr);
    ShopStationScreenState(state::Container* container, QObject* parent);

    QString quantityText() const { return quantityText_; }
    void setQuantityText(const QString& text);
    QString message() const { return message_; }
    bool messageIsError() const { return messageIsError_; }
    QString inventoryName() const;
    int lineCount() const;
    int itemCount() const;
    QVariantList previewLines() const;
    QString moreText() const;
    int waitingCount() const { return static_cast<int>(queue_.size()); }
    QVariantList results() const { return results_; }
    QVariantMap variationChoice() const { return variationChoice_; }

    // Refreshes the cart; the view then puts the cursor in the code field.
    Q_INVOKABLE void opened();
    // Queues the code with the Qty of this moment; look-ups run one after the other.
    Q_INVOKABLE void submit(const QString& code);
    Q_INVOKABLE void cameraScan() { spawn(cameraFlow()); }
    Q_INVOKABLE void removeLine(const QString& itemId);
    Q_INVOKABLE void openCart();
    // Adds the chosen variation of `variationChoice` (queued like a scan).
    Q_INVOKABLE void pickVariation(const QString& itemId);
    Q_INVOKABLE void dismissVariations();

    // Queues the code and waits until the queue has taken it (and everything before it).
    QCoro::Task<> handleCode(QString code);
    QCoro::Task<> cameraFlow();

signals:
    void quantityTextChanged();
    void messageChanged();
    void cartChanged();
    void queueChanged();
    void resultsChanged();
    void variationChoiceChanged();
    // The look-up of `code` ended (whichever way): the field is emptied when it still shows
    // that code, and the cursor goes back in it.
    void codeDone(const QString& code);
    // Only the cursor goes back to the code field.
    void focusCode();

private:
    struct Pending {
        QString code;
        int quantity = 1;
        QString itemId;  // a variation picked from the list, instead of a code
    };

    void start();
    void enqueue(Pending pending);
    QCoro::Task<> drain();
    QCoro::Task<> take(Pending pending);
    QCoro::Task<> addFound(const InventoryItem& item, const QString& code, int quantity);
    void setMessage(const QString& text, bool error);
    void showLookingUp(const QString& code);
    void finish(const QString& code, const QString& text, bool error);

    QString quantityText_ = QStringLiteral("1");
    QString message_;
    bool messageIsError_ = false;
    std::deque<Pending> queue_;
    QString lookingUp_;  // the code whose look-up runs
    bool draining_ = false;
    // Bumped when a code is taken: `handleCode` waits for its own number.
    quint64 queued_ = 0;
    quint64 taken_ = 0;
    quint64 resultKey_ = 0;
    QVariantList results_;
    QVariantMap variationChoice_;
};

}  // namespace corvane
