/*
 * Hands a finished PDF to the desktop's viewer through a temporary file, or shows Qt's preview
 * dialog and lets the caller's function draw the pages.
 */
#include "core/services/printing.h"

#include <QDesktopServices>
#include <QDir>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QApplication>
#include <QTemporaryFile>
#include <QUrl>

#include <QCoro/QCoroSignal>

#include <stdexcept>

namespace corvane {

QCoro::Task<> SystemPrinting::showPdf(QString title, QByteArray pdf) {
    // The viewer reads the file after we return, so it stays until the process ends.
    QString base = title;
    // Each run of other characters becomes one underscore, so the title cannot add folders to the
    // path: "Stock: May/June" gives "Stock_May_June".
    base.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]+")), QStringLiteral("_"));
    auto* file = new QTemporaryFile(QDir::tempPath() + QStringLiteral("/corvane-") + base + QStringLiteral("-XXXXXX.pdf"));
    if (!file->open() || file->write(pdf) != pdf.size() || !file->flush()) {
        delete file;
        throw std::runtime_error("Could not write the PDF for printing");
    }
    file->close();
    file->setParent(qApp);
    QDesktopServices::openUrl(QUrl::fromLocalFile(file->fileName()));
    co_return;
}

QCoro::Task<> SystemPrinting::printPreview(QString title, std::function<void(QPagedPaintDevice&)> render) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(title);
    printer.setPageSize(QPageSize(QPageSize::Letter));
    QPointer<QPrintPreviewDialog> dialog = new QPrintPreviewDialog(&printer);
    dialog->setWindowTitle(title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The signal comes whenever the dialog needs the pages, possibly several times, so `render`
    // must be able to draw the whole document again on each call.
    QObject::connect(dialog, &QPrintPreviewDialog::paintRequested, dialog, [render](QPrinter* p) { render(*p); });
    dialog->open();
    co_await qCoro(dialog.data(), &QDialog::finished);
}

}  // namespace corvane
