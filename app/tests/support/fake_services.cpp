#include "fake_services.h"

#include <QBuffer>
#include <QPdfWriter>
#include <QRegularExpression>

namespace corvane::test {

QStringList FakeNotices::texts() const {
    QStringList out;
    for (const Notice& n : shown)
        out.append(n.text);
    return out;
}

void FakeNotices::pressLastAction() {
    if (!shown.isEmpty() && shown.last().onAction)
        shown.last().onAction();
}

QVariant FakeDialogs::next() {
    // Through the same conversion as the real host's answers.
    return answers.isEmpty() ? QVariant() : plainDialogAnswer(answers.dequeue());
}

QCoro::Task<bool> FakeDialogs::confirm(ConfirmRequest r) {
    requests.append({QStringLiteral("confirm"),
                     {{QStringLiteral("title"), r.title}, {QStringLiteral("message"), r.message},
                      {QStringLiteral("confirmLabel"), r.confirmLabel}}});
    co_return next().toBool();
}

QCoro::Task<std::optional<QString>> FakeDialogs::prompt(PromptRequest r) {
    requests.append({QStringLiteral("prompt"),
                     {{QStringLiteral("title"), r.title}, {QStringLiteral("label"), r.label},
                      {QStringLiteral("text"), r.text}, {QStringLiteral("confirmLabel"), r.confirmLabel},
                      {QStringLiteral("maxLength"), r.maxLength}}});
    const QVariant answer = next();
    if (!answer.isValid())
        co_return std::nullopt;
    co_return answer.toString();
}

QCoro::Task<QVariant> FakeDialogs::open(QString name, QVariantMap args) {
    requests.append({name, args});
    co_return next();
}

QCoro::Task<std::optional<OpenedFile>> FakeFileDialogs::openFile(QString, QStringList nameFilters) {
    openFilters.append(nameFilters);
    co_return fileToOpen;
}

QCoro::Task<std::optional<QString>> FakeFileDialogs::saveFile(QString, QString suggestedName, QStringList nameFilters,
                                                              QByteArray bytes) {
    if (!savePath)
        co_return std::nullopt;
    saved.append({suggestedName, nameFilters, bytes});
    co_return savePath;
}

namespace {
int pagesOfPdf(const QByteArray& pdf) {
    // Counts page objects: enough for PDFs Qt writes.
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page[^s]"));
    return int(QString::fromLatin1(pdf).count(page));
}
}  // namespace

QCoro::Task<std::optional<QString>> FakePrinting::preview(PrintableDocument document) {
    // As the real preview does on opening: the pages painted (here onto a PDF writer).
    QByteArray painted;
    {
        QBuffer buffer(&painted);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::Letter));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        document.paint(writer);
    }
    const auto* progress = dynamic_cast<const FakeProgress*>(uiServices().progress);
    const bool underProgress = progress && progress->depth > 0;
    jobs.append({document.title, document.fileName, document.pdf(), pagesOfPdf(painted), underProgress});
    if (!saveInPreview)
        co_return std::nullopt;
    co_return co_await savePdf(document);
}

FakeUiServices::FakeUiServices() {
    setUiServices(UiServices{&notices, &dialogs, &files, &printing, &clipboard, &progress});
}

FakeUiServices::~FakeUiServices() {
    resetUiServices();
}

}  // namespace corvane::test
