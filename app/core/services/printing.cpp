#include "core/services/printing.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QPdfDocument>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include <QCoro/QCoroSignal>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace corvane {

QCoro::Task<> SystemPrinting::showPdf(QString title, QByteArray pdf) {
    // Shown in the same print preview as documents drawn for the printer, so printing or
    // saving never depends on a PDF viewer being installed.
    auto document = std::make_shared<QPdfDocument>();
    auto buffer = std::make_shared<QBuffer>();
    buffer->setData(pdf);
    buffer->open(QIODevice::ReadOnly);
    document->load(buffer.get());
    if (document->status() != QPdfDocument::Status::Ready || document->pageCount() < 1)
        throw std::runtime_error("Could not read the PDF for printing");
    const QSizeF firstPage = document->pagePointSize(0);
    co_await printPreview(title, [document, buffer, firstPage](QPagedPaintDevice& device) {
        device.setPageSize(QPageSize(firstPage, QPageSize::Point));
        device.setPageMargins(QMarginsF(0, 0, 0, 0));
        if (auto* printer = dynamic_cast<QPrinter*>(&device))
            printer->setFullPage(true);
        QPainter painter(&device);
        if (!painter.isActive())
            return;
        // Pages are drawn as pictures of at most 300 dpi: sharp on paper, bounded in memory.
        const qreal dpi = std::min<qreal>(300, device.logicalDpiX());
        for (int i = 0; i < document->pageCount(); ++i) {
            if (i > 0)
                device.newPage();
            const QSizeF points = document->pagePointSize(i);
            const QSize pixels = (points * dpi / 72.0).toSize();
            const QImage page = document->render(i, pixels);
            const QRect target(QPoint(0, 0), (points * device.logicalDpiX() / 72.0).toSize());
            painter.drawImage(target, page);
        }
    });
}

QCoro::Task<> SystemPrinting::printPreview(QString title, std::function<void(QPagedPaintDevice&)> render) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(title);
    printer.setPageSize(QPageSize(QPageSize::Letter));
    QPointer<QPrintPreviewDialog> dialog = new QPrintPreviewDialog(&printer);
    dialog->setWindowTitle(title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Qt's default size shows a page as a thumbnail: most of the screen instead.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        dialog->resize((screen->availableGeometry().size() * 0.85).boundedTo(QSize(1100, 1000)));
    QObject::connect(dialog, &QPrintPreviewDialog::paintRequested, dialog, [render](QPrinter* p) { render(*p); });
    dialog->open();
    co_await qCoro(dialog.data(), &QDialog::finished);
}

}  // namespace corvane
