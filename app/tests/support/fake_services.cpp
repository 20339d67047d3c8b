/*
 * Stands in for the user in tests: calls to the UI services are recorded and answered from values
 * the test sets beforehand. FakeUiServices puts the fakes in place for its lifetime, so the code
 * under test reaches them through uiServices(). Dialog answers come from one queue, file choices
 * from optional fields, and chosen paths are really read and written. The print preview also looks
 * at the progress fake, and saves through savePdf when told to.
 */
#include "fake_services.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QPdfWriter>
#include <QRegularExpression>

namespace corvane::test {

QStringList FakeNotices::texts() const {
    QStringList out;
    for (const Notice& n : shown)
        out.append(n.text);
    return out;
}

// Only the last notice counts: if it has no action nothing happens, even when an earlier one has.
void FakeNotices::pressLastAction() {
    if (!shown.isEmpty() && shown.last().onAction)
        shown.last().onAction();
}

// Confirmations, prompts and custom dialogs share the queue, so the answers must be queued in the
// order the dialogs open.
QVariant FakeDialogs::next() {
    // Through the same conversion as the real host's answers.
    return answers.isEmpty() ? QVariant() : plainDialogAnswer(answers.dequeue());
}

QCoro::Task<bool> FakeDialogs::confirm(ConfirmRequest r) {
    requests.append({QStringLiteral("confirm"),
                     {{QStringLiteral("title"), r.title}, {QStringLiteral("message"), r.message},
                      {QStringLiteral("confirmLabel"), r.confirmLabel},
                      {QStringLiteral("cancelLabel"), r.cancelLabel}}});
    co_return next().toBool();
}

QCoro::Task<std::optional<QString>> FakeDialogs::prompt(PromptRequest r) {
    requests.append({QStringLiteral("prompt"),
                     {{QStringLiteral("title"), r.title}, {QStringLiteral("label"), r.label},
                      {QStringLiteral("text"), r.text}, {QStringLiteral("confirmLabel"), r.confirmLabel},
                      {QStringLiteral("maxLength"), r.maxLength}}});
    const QVariant answer = next();
    // Only an invalid answer is a dismissal; a valid but empty one comes back as empty text.
    if (!answer.isValid())
        co_return std::nullopt;
    co_return answer.toString();
}

QCoro::Task<QVariant> FakeDialogs::open(QString name, QVariantMap args) {
    requests.append({name, args});
    co_return next();
}

namespace {
// The path as the desktop's dialog hands it over: absolute ("~" is the home folder, a
// relative name is taken in the folder the dialog opens in) and cleaned.
QString chosenPath(QString typed) {
    // With the home folder /home/me, "~/a.csv" becomes /home/me/a.csv. A name such as "~x/a.csv"
    // is not expanded and counts as relative.
    if (typed == QLatin1String("~") || typed.startsWith(QLatin1String("~/")))
        typed.replace(0, 1, QDir::homePath());
    const QString absolute = QDir::isRelativePath(typed) ? QDir(fileDialogStartFolder()).filePath(typed) : typed;
    // With the start folder /data/in, "../out/a.csv" is cleaned to /data/out/a.csv.
    return QDir::cleanPath(absolute);
}
}  // namespace

std::optional<OpenedFile> FakeFileDialogs::pick(const QStringList& nameFilters, std::optional<qint64> maxBytes) {
    openFilters.append(nameFilters);
    // A path takes precedence over fileToOpen. The folder is remembered after the reading, so a
    // read that throws leaves the remembered one alone.
    if (pathToOpen) {
        const QString path = chosenPath(*pathToOpen);
        OpenedFile file = readChosenFile(path, maxBytes);
        rememberFileDialogFolder(path);
        return file;
    }
    // The limit itself is allowed: with maxBytes 100, a file of 100 bytes passes and one of 101
    // throws.
    if (fileToOpen && maxBytes && fileToOpen->bytes.size() > *maxBytes)
        throw FileTooLargeError(fileToOpen->path, fileToOpen->bytes.size());
    return fileToOpen;
}

QCoro::Task<std::optional<OpenedFile>> FakeFileDialogs::openFile(QString, QStringList nameFilters) {
    co_return pick(nameFilters, std::nullopt);
}

QCoro::Task<std::optional<OpenedFile>> FakeFileDialogs::openFileUpTo(QString, QStringList nameFilters, qint64 maxBytes) {
    co_return pick(nameFilters, maxBytes);
}

QCoro::Task<std::optional<QString>> FakeFileDialogs::saveFile(QString, QString suggestedName, QStringList nameFilters,
                                                              QByteArray bytes) {
    if (!savePath)
        co_return std::nullopt;
    // Recorded before the writing, so a save that fails on a bad path is still listed.
    saved.append({suggestedName, nameFilters, bytes});
    QString path = chosenPath(*savePath);
    // The dialog adds the filter's extension to a name typed without one.
    const QString suffix = defaultSuffixOf(nameFilters);
    // With the suffix "csv", "list" becomes "list.csv" while "list.v2" stays, as any dot counts as
    // an extension. An existing folder keeps its name.
    if (!suffix.isEmpty() && !QFileInfo(path).isDir() && !QFileInfo(path).fileName().contains(QLatin1Char('.')))
        path += QLatin1Char('.') + suffix;
    writeWholeFile(path, bytes);
    rememberFileDialogFolder(path);
    co_return path;
}

namespace {
int pagesOfPdf(const QByteArray& pdf) {
    // Counts page objects: enough for PDFs Qt writes.
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page[^s]"));
    // Latin-1 turns each byte into one character, so binary streams do not upset the search. The
    // pattern's [^s] keeps the /Pages tree nodes out of the count.
    return int(QString::fromLatin1(pdf).count(page));
}
}  // namespace

QCoro::Task<std::optional<QString>> FakePrinting::preview(PrintableDocument document) {
    // As the real preview does on opening: the pages painted (here onto a PDF writer).
    QByteArray painted;
    {
        // The inner scope matters: the writer finishes the PDF when destroyed, ahead of the buffer
        // it writes to, and only then is `painted` complete enough to count.
        QBuffer buffer(&painted);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::Letter));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        document.paint(writer);
    }
    // Gives null when another progress service is installed, and the job then counts as not under
    // progress.
    const auto* progress = dynamic_cast<const FakeProgress*>(uiServices().progress);
    const bool underProgress = progress && progress->depth > 0;
    jobs.append({document.title, document.fileName, document.pdf(), pagesOfPdf(painted), underProgress});
    if (!saveInPreview)
        co_return std::nullopt;
    co_return co_await savePdf(document);
}

FakeUiServices::FakeUiServices() {
    // The services hold plain pointers to these members, so this object must outlive the code
    // using them.
    setUiServices(UiServices{&notices, &dialogs, &files, &printing, &clipboard, &progress});
}

FakeUiServices::~FakeUiServices() {
    // Goes back to the real services, not to those in place before, so a nested instance would
    // also take the outer one's fakes out.
    resetUiServices();
}

}  // namespace corvane::test
