#include "core/services/printing.h"

#include "core/error_text.h"
#include "core/pdf/pdf_document.h"
#include "core/services/file_dialogs.h"
#include "core/services/services.h"
#include "core/services/widget_dialogs.h"

#include <QAction>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>


#include <exception>
#include <memory>

namespace corvane {

std::function<QByteArray()> pdfOnce(std::function<QByteArray()> makePdf) {
    auto made = std::make_shared<std::optional<QByteArray>>();
    return [made, makePdf = std::move(makePdf)]() -> QByteArray {
        if (!*made)
            *made = makePdf();
        return **made;
    };
}

PrintableDocument printableDocument(pdf::PdfDocument document, QString title, QString fileName) {
    // One layout for the preview, the printer and the saved bytes, made here: under the
    // caller's progress overlay rather than while the preview opens.
    document.pageCount();
    auto doc = std::make_shared<const pdf::PdfDocument>(std::move(document));
    PrintableDocument printable;
    printable.title = std::move(title);
    printable.fileName = std::move(fileName);
    printable.paint = [doc](QPagedPaintDevice& device) { doc->paint(device); };
    printable.pdf = pdfOnce([doc] { return doc->toPdf(); });
    return printable;
}

QCoro::Task<std::optional<QString>> savePdf(PrintableDocument document) {
    const QByteArray bytes = document.pdf();
    const QStringList filters{QStringLiteral("PDF files (*.pdf)")};
    const QString title = QStringLiteral("Save as PDF");
    std::optional<QString> path;
    try {
        path = co_await uiServices().files->saveFile(title, document.fileName, filters, bytes);
    } catch (...) {
        throw PdfSaveError(errorText(std::current_exception()).toStdString());
    }
    co_return path;
}

QCoro::Task<std::optional<QString>> outputPdf(PrintableDocument document, PdfOutput output) {
    if (output == PdfOutput::Save)
        co_return co_await savePdf(std::move(document));
    co_return co_await uiServices().printing->preview(std::move(document));
}

QString savedPdfNotice(const QString& path) {
    return QStringLiteral("Saved ") + QFileInfo(path).fileName();
}

namespace {

// One open preview. It outlives its dialog: the dialog is deleted later than the flow that
// awaited it resumes, and the printer must stay until then.
struct PreviewSession {
    PrintableDocument document;
    QPrinter printer{QPrinter::HighResolution};
    QPrintPreviewDialog* dialog = nullptr;
    QAction* saveAction = nullptr;
    std::optional<QCoro::Task<>> saving;
    std::optional<QString> savedPath;
    std::exception_ptr failure;
};

// "Save as PDF…" in the preview: a written file (or a failure) closes the preview; a
// cancelled save dialog leaves it open.
QCoro::Task<> saveFromPreview(PreviewSession* session) {
    session->saveAction->setEnabled(false);
    try {
        session->savedPath = co_await savePdf(session->document);
    } catch (...) {
        session->failure = std::current_exception();
    }
    session->saveAction->setEnabled(true);
    if ((session->savedPath || session->failure) && session->dialog->isVisible())
        session->dialog->accept();
}

}  // namespace

QCoro::Task<std::optional<QString>> SystemPrinting::preview(PrintableDocument document) {
    auto session = std::make_shared<PreviewSession>();
    PreviewSession* s = session.get();
    s->document = std::move(document);
    s->printer.setDocName(s->document.title);
    s->printer.setPageSize(QPageSize(QPageSize::Letter));

    // Owned here, never deleted on close: the flow resumes through a call queued to it.
    auto* dialog = new QPrintPreviewDialog(&s->printer);
    s->dialog = dialog;
    dialog->setObjectName(QStringLiteral("printPreview"));
    dialog->setWindowTitle(s->document.title);
    dialog->setWindowModality(Qt::ApplicationModal);
    // Qt's default size shows a page as a thumbnail: most of the screen instead.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        dialog->resize((screen->availableGeometry().size() * 0.85).boundedTo(QSize(1100, 1000)));
    // The preview records vector pages and draws them at screen resolution when shown; the
    // printer gets the same vector pages at its own.
    QObject::connect(dialog, &QPrintPreviewDialog::paintRequested, dialog, [s](QPrinter* printer) {
        try {
            s->document.paint(*printer);
        } catch (...) {
            // Nothing may escape into Qt; reported when the preview closes.
            if (!s->failure)
                s->failure = std::current_exception();
        }
    });
    s->saveAction = new QAction(QStringLiteral("Save as PDF\u2026"), dialog);
    s->saveAction->setObjectName(QStringLiteral("savePdfAction"));
    s->saveAction->setToolTip(QStringLiteral("Save as PDF\u2026"));
    QObject::connect(s->saveAction, &QAction::triggered, dialog, [s] {
        if (s->saving && !s->saving->isReady())
            return;
        s->saving = saveFromPreview(s);
    });
    if (auto* toolbar = dialog->findChild<QToolBar*>()) {
        toolbar->addSeparator();
        toolbar->addAction(s->saveAction);
        if (auto* button = qobject_cast<QToolButton*>(toolbar->widgetForAction(s->saveAction)))
            button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    }

    dialog->show();
    co_await untilFinished(dialog);
    if (s->saving)
        co_await *s->saving;
    // This runs inside the call queued to the dialog: delete it once that call has returned,
    // keeping the session (and its printer) until then.
    QObject::connect(dialog, &QObject::destroyed, [keep = session] {});
    dialog->deleteLater();
    if (s->failure)
        std::rethrow_exception(s->failure);
    co_return s->savedPath;
}

}  // namespace corvane
