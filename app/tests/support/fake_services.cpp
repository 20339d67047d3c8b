#include "fake_services.h"

#include <QBuffer>
#include <QPdfWriter>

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

QCoro::Task<> FakePrinting::showPdf(QString title, QByteArray pdf) {
    jobs.append({title, pdf});
    co_return;
}

QCoro::Task<> FakePrinting::printPreview(QString title, std::function<void(QPagedPaintDevice&)> render) {
    // Renders into a PDF, so tests can read what would have been printed.
    QByteArray pdf;
    {
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::Letter));
        render(writer);
    }
    jobs.append({title, pdf});
    co_return;
}

FakeUiServices::FakeUiServices() {
    setUiServices(UiServices{&notices, &dialogs, &files, &printing, &clipboard, &progress});
}

FakeUiServices::~FakeUiServices() {
    resetUiServices();
}

}  // namespace corvane::test
