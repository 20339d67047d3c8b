#pragma once
// The counter-top page for filling the transfer cart with a barcode scanner: each code is
// looked up as an exact SKU in the selected inventory, checked against the stock on hand and
// added to the draft cart with the quantity of the small Qty field.

#include "core/screen_state.h"
#include "core/spawn.h"

#include <QString>
#include <QVariantList>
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

public:
    static constexpr int previewSize = 12;
    static constexpr int lookupLimit = 30;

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

    // Refreshes the cart; the view then puts the cursor in the code field.
    Q_INVOKABLE void opened();
    Q_INVOKABLE void submit(const QString& code) { spawn(handleCode(code)); }
    Q_INVOKABLE void cameraScan() { spawn(cameraFlow()); }
    Q_INVOKABLE void removeLine(const QString& itemId);
    Q_INVOKABLE void openCart();

    QCoro::Task<> handleCode(QString code);
    QCoro::Task<> cameraFlow();

signals:
    void quantityTextChanged();
    void messageChanged();
    void cartChanged();
    // A look-up ended (whichever way): empty the code field and put the cursor back in it. A
    // disabled field loses its focus, so without this the next scan would go nowhere.
    void codeDone();
    // Only the cursor goes back to the code field.
    void focusCode();

private:
    void start();
    void setMessage(const QString& text, bool error);
    void finish(const QString& text, bool error);

    QString quantityText_ = QStringLiteral("1");
    QString message_;
    bool messageIsError_ = false;
};

}  // namespace corvane
