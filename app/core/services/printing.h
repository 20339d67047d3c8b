#pragma once

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

class QPagedPaintDevice;

namespace corvane {

class Printing {
public:
    virtual ~Printing() = default;
    // Shows a finished PDF for preview and printing.
    virtual QCoro::Task<> showPdf(QString title, QByteArray pdf) = 0;
    // Opens the print preview dialog for a document drawn by `render` onto the printer;
    // completes when the dialog closes.
    virtual QCoro::Task<> printPreview(QString title, std::function<void(QPagedPaintDevice&)> render) = 0;
};

// Qt's print preview dialog, for finished PDFs and for documents drawn for the printer.
class SystemPrinting : public Printing {
public:
    QCoro::Task<> showPdf(QString title, QByteArray pdf) override;
    QCoro::Task<> printPreview(QString title, std::function<void(QPagedPaintDevice&)> render) override;
};

}  // namespace corvane
