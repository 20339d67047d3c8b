#pragma once

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <stdexcept>

class QPagedPaintDevice;

namespace corvane {

namespace pdf {
class PdfDocument;
}

// A document to print or save: painted in vector onto whatever paged device asks for it,
// and saved as the PDF the application built.
struct PrintableDocument {
    QString title;     // the print job's and the preview's name
    QString fileName;  // suggested when saved ("Smith_changeout_materials.pdf")
    // Every page onto a printer, a print preview or a PDF writer; throws when it cannot.
    std::function<void(QPagedPaintDevice&)> paint;
    // The built PDF's bytes; made when first asked for, the same bytes every time.
    std::function<QByteArray()> pdf;
};

// A document as printable, laid out now: preview, printer and saved file all paint that one
// layout.
PrintableDocument printableDocument(pdf::PdfDocument document, QString title, QString fileName);
// `makePdf` runs once, when the bytes are first asked for.
std::function<QByteArray()> pdfOnce(std::function<QByteArray()> makePdf);

class Printing {
public:
    virtual ~Printing() = default;
    // The print preview: pages painted on demand, "Print…" in vector, and "Save as PDF…",
    // which saves the document's own PDF (savePdf) and closes the preview once a file is
    // written. Completes when the preview closes, however it closes: with the path saved from
    // it, or nothing. A failed save or paint throws once the preview has closed.
    virtual QCoro::Task<std::optional<QString>> preview(PrintableDocument document) = 0;
};

// Qt's print preview dialog.
class SystemPrinting : public Printing {
public:
    QCoro::Task<std::optional<QString>> preview(PrintableDocument document) override;
};

// A save as PDF that failed (the file could not be written); what() is the cause's text.
class PdfSaveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "Save as PDF…": the document's PDF bytes through the save dialog of uiServices().files, as
// "PDF files (*.pdf)" under the suggested name; the path written, or nothing when cancelled.
// A failed write throws PdfSaveError.
QCoro::Task<std::optional<QString>> savePdf(PrintableDocument document);

// What a PDF action does: open the print preview, or save the PDF straight away.
enum class PdfOutput { Preview, Save };
// The preview or the save; the path saved by either, or nothing.
QCoro::Task<std::optional<QString>> outputPdf(PrintableDocument document, PdfOutput output);

// The notice after a save: "Saved {file name}".
QString savedPdfNotice(const QString& path);

}  // namespace corvane
