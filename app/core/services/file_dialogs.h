#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>
#include <stdexcept>

namespace corvane {

// A file larger than an action takes; thrown before its bytes are read.
class FileTooLargeError : public std::runtime_error {
public:
    FileTooLargeError(const QString& path, qint64 size)
        : std::runtime_error(QStringLiteral("%1 is too large (%2 bytes)").arg(path).arg(size).toStdString()),
          size_(size) {}
    qint64 size() const { return size_; }

private:
    qint64 size_;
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
    // As openFile, but a file larger than `maxBytes` throws FileTooLargeError (read first
    // here; the platform dialogs check the size before reading).
    virtual QCoro::Task<std::optional<OpenedFile>> openFileUpTo(QString title, QStringList nameFilters,
                                                                qint64 maxBytes);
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

private:
    QCoro::Task<std::optional<QString>> pickToOpen(QString title, QStringList nameFilters);
};

}  // namespace corvane
