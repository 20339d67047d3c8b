#pragma once
// Transfer receipts of every inventory the user may view, newest first; each prints as a PDF.
// Admins of the current inventory choose which of its admins may view its receipts.

#include "core/screen_state.h"
#include "core/services/printing.h"
#include "core/spawn.h"
#include "data/reports/receipts_repository.h"
#include "features/reports/transfer_receipt_pdf.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

namespace corvane {

inline constexpr const char* receiptAccessDialogName = "features/reports/ReceiptAccessDialog.qml";

// An id shown in place of a name: itself when 8 characters or shorter, else its first 8.
QString shortId(const QString& id);

class ReceiptsScreenState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool adminAnywhere READ adminAnywhere NOTIFY changed)
    Q_PROPERTY(bool canEditAccess READ canEditAccess NOTIFY changed)
    // "loading", "error" or "loaded".
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString loadError READ loadError NOTIFY changed)
    // [{id, title, subtitle, undone, undoneText, canUndo}], newest first.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(bool printing READ printing NOTIFY printingChanged)
    // The receipt whose undo is on its way, or empty.
    Q_PROPERTY(QString undoingId READ undoingId NOTIFY changed)
    // More receipts than are listed may exist: "Load more" reads the next page.
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY changed)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY changed)

public:
    explicit ReceiptsScreenState(QObject* parent = nullptr);
    ReceiptsScreenState(state::Container* container, QObject* parent);

    bool adminAnywhere() const;
    bool canEditAccess() const;
    QString status() const;
    QString loadError() const;
    QVariantList rows() const;
    bool printing() const { return printing_; }
    QString undoingId() const { return undoingId_; }
    bool hasMore() const;
    bool loadingMore() const { return loadingMore_; }

    QString orgName(const QString& organizationId) const;
    QString nameFor(const QString& userId) const;
    TransferReceiptPdf pdfFor(const TransferReceipt& receipt) const;

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void loadMore() { spawn(loadMoreFlow()); }
    // Appends the next page; a failure shows as a notice and the listed receipts stay.
    QCoro::Task<> loadMoreFlow();
    Q_INVOKABLE void print(const QString& receiptId) { spawn(printFlow(receiptId)); }
    Q_INVOKABLE void savePdf(const QString& receiptId) { spawn(printFlow(receiptId, PdfOutput::Save)); }
    Q_INVOKABLE void editAccess() { spawn(editViewers()); }
    // "Undo transfer": asks first, then moves every line back in one step.
    Q_INVOKABLE void undoTransfer(const QString& receiptId) { spawn(undoTransferFlow(receiptId)); }
    QCoro::Task<> undoTransferFlow(QString receiptId);

    // The preview (or the save dialog) of one receipt; `printing` while it is open.
    QCoro::Task<> printFlow(QString receiptId, PdfOutput output = PdfOutput::Preview);
    QCoro::Task<> editViewers();

signals:
    void changed();
    void printingChanged();

private:
    void start();
    QList<TransferReceipt> receipts() const;
    bool printing_ = false;
    QString undoingId_;
    bool asking_ = false;  // the undo's question is open
    bool editing_ = false;
    // The pages after the first, and whether the last one read was full.
    QList<TransferReceipt> later_;
    bool lastPageFull_ = false;
    bool loadingMore_ = false;
};

// The receipt access dialog: one tick per admin of the inventory, ticked when on the viewer
// list. Save sends the ticked admins among those listed, and only once the members are in.
class ReceiptAccessDialogState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString organizationId READ organizationId WRITE setOrganizationId NOTIFY changed)
    Q_PROPERTY(QStringList viewerIds READ viewerIds WRITE setViewerIds NOTIFY changed)
    // [{userId, label, email, checked}].
    Q_PROPERTY(QVariantList admins READ admins NOTIFY changed)
    Q_PROPERTY(bool membersLoaded READ membersLoaded NOTIFY changed)
    Q_PROPERTY(bool saveEnabled READ saveEnabled NOTIFY changed)

public:
    explicit ReceiptAccessDialogState(QObject* parent = nullptr);
    ReceiptAccessDialogState(state::Container* container, QObject* parent);

    QString organizationId() const { return organizationId_; }
    void setOrganizationId(const QString& id);
    QStringList viewerIds() const { return QStringList(ticked_.begin(), ticked_.end()); }
    void setViewerIds(const QStringList& ids);
    QVariantList admins() const;
    bool membersLoaded() const;
    bool saveEnabled() const { return membersLoaded() && !busy() && !saved_; }
    // The ids Save sends: ticked and listed.
    QStringList idsToSave() const;

    Q_INVOKABLE void setTicked(const QString& userId, bool ticked);
    Q_INVOKABLE void save() { spawn(saveTask()); }
    QCoro::Task<bool> saveFlow();

signals:
    void changed();
    void saved();

private:
    void start();
    QCoro::Task<> saveTask();
    QString organizationId_;
    QSet<QString> ticked_;
    bool saved_ = false;
};

}  // namespace corvane
