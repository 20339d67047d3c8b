#include "core/services/file_dialogs.h"

#include "core/services/dialogs.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QFile>
#include <QUrl>

#include <stdexcept>

namespace corvane {

QByteArray readWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Could not read %1: %2").arg(path, file.errorString()).toStdString());
    return file.readAll();
}

void writeWholeFile(const QString& path, const QByteArray& bytes) {
    // Written beside and renamed over, so a failure never leaves half a file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()).toStdString());
}

namespace {
QString localPath(const QVariant& result) {
    const QString text = result.toString();
    const QUrl url(text);
    return url.isLocalFile() ? url.toLocalFile() : text;
}
}  // namespace

QCoro::Task<std::optional<OpenedFile>> QmlFileDialogs::openFile(QString title, QStringList nameFilters) {
    QVariantMap args;
    args.insert(QStringLiteral("mode"), QStringLiteral("open"));
    args.insert(QStringLiteral("title"), title);
    args.insert(QStringLiteral("nameFilters"), nameFilters);
    const QVariant result = co_await DialogHost::instance()->request(DialogHost::componentFor(QStringLiteral("file")), args);
    if (!result.isValid() || result.toString().isEmpty())
        co_return std::nullopt;
    const QString path = localPath(result);
    co_return OpenedFile{path, QFileInfo(path).fileName(), readWholeFile(path)};
}

QCoro::Task<std::optional<OpenedFile>> FileDialogs::openFileUpTo(QString title, QStringList nameFilters,
                                                                  qint64 maxBytes) {
    std::optional<OpenedFile> file = co_await openFile(title, nameFilters);
    if (file && file->bytes.size() > maxBytes)
        throw FileTooLarge("the file is too large");
    co_return file;
}

QCoro::Task<std::optional<OpenedFile>> QmlFileDialogs::openFileUpTo(QString title, QStringList nameFilters,
                                                                    qint64 maxBytes) {
    QVariantMap args;
    args.insert(QStringLiteral("mode"), QStringLiteral("open"));
    args.insert(QStringLiteral("title"), title);
    args.insert(QStringLiteral("nameFilters"), nameFilters);
    const QVariant result = co_await DialogHost::instance()->request(DialogHost::componentFor(QStringLiteral("file")), args);
    if (!result.isValid() || result.toString().isEmpty())
        co_return std::nullopt;
    const QString path = localPath(result);
    if (QFileInfo(path).size() > maxBytes)
        throw FileTooLarge("the file is too large");
    OpenedFile file;
    file.path = path;
    file.name = QFileInfo(path).fileName();
    file.bytes = readWholeFile(path);
    co_return file;
}

QCoro::Task<std::optional<QString>> QmlFileDialogs::saveFile(QString title, QString suggestedName,
                                                             QStringList nameFilters, QByteArray bytes) {
    QVariantMap args;
    args.insert(QStringLiteral("mode"), QStringLiteral("save"));
    args.insert(QStringLiteral("title"), title);
    args.insert(QStringLiteral("suggestedName"), suggestedName);
    args.insert(QStringLiteral("nameFilters"), nameFilters);
    const QVariant result = co_await DialogHost::instance()->request(DialogHost::componentFor(QStringLiteral("file")), args);
    if (!result.isValid() || result.toString().isEmpty())
        co_return std::nullopt;
    const QString path = localPath(result);
    writeWholeFile(path, bytes);
    co_return path;
}

}  // namespace corvane
