#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>
#include <stdexcept>

namespace corvane {

// The chosen file is larger than the caller takes; it was not read.
class FileTooLarge : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct OpenedFile {
    QString path;
    QString name;  // file name without folders
    QByteArray bytes;
};

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // Lets the user choose one file and reads it; nothing when cancelled. `nameFilters` as
    // "CSV files (*.csv)". A file that cannot be read throws.
    virtual QCoro::Task<std::optional<OpenedFile>> openFile(QString title, QStringList nameFilters) = 0;
    // Like openFile, but a file over `maxBytes` throws FileTooLarge instead of being read
    // whole (the platform's dialogs look at its size first).
    virtual QCoro::Task<std::optional<OpenedFile>> openFileUpTo(QString title, QStringList nameFilters, qint64 maxBytes);
    // Lets the user choose where to save (suggesting `suggestedName`), then writes `bytes`
    // there; the path written, or nothing when cancelled. A failed write throws.
    virtual QCoro::Task<std::optional<QString>> saveFile(QString title, QString suggestedName,
                                                         QStringList nameFilters, QByteArray bytes) = 0;
};

// Reads and writes whole files; errors throw std::runtime_error naming the path.
QByteArray readWholeFile(const QString& path);
void writeWholeFile(const QString& path, const QByteArray& bytes);

// The platform's file dialogs, drawn through the dialog host.
class QmlFileDialogs : public FileDialogs {
public:
    QCoro::Task<std::optional<OpenedFile>> openFile(QString title, QStringList nameFilters) override;
    QCoro::Task<std::optional<OpenedFile>> openFileUpTo(QString title, QStringList nameFilters,
                                                        qint64 maxBytes) override;
    QCoro::Task<std::optional<QString>> saveFile(QString title, QString suggestedName, QStringList nameFilters,
                                                 QByteArray bytes) override;
};

}  // namespace corvane
