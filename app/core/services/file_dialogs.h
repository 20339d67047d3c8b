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
    // there; the path written, or nothing when cancelled. A failed write throws, with a
    // sentence naming the path and the reason, and leaves no file behind.
    virtual QCoro::Task<std::optional<QString>> saveFile(QString title, QString suggestedName,
                                                         QStringList nameFilters, QByteArray bytes) = 0;
};

// Reads and writes whole files; errors throw std::runtime_error with a sentence naming the
// path ("Could not read …: …", "Could not save to …: …").
QByteArray readWholeFile(const QString& path);
void writeWholeFile(const QString& path, const QByteArray& bytes);
// The chosen file, read whole; with `maxBytes`, a larger file throws FileTooLargeError
// before anything is read.
OpenedFile readChosenFile(const QString& path, std::optional<qint64> maxBytes = std::nullopt);

// Where a file dialog opens: the folder last used (a device-local preference) while it
// still exists, else the user's documents folder when it exists, else the home folder.
QString fileDialogStartFolder();
// Remembers the folder of a file the user opened or saved.
void rememberFileDialogFolder(const QString& filePath);
inline constexpr const char* kFileDialogFolderKey = "file_dialog_last_folder";

// The extension a save adds when the typed name has none: the first pattern of the first
// filter ("CSV files (*.csv)" gives "csv"); empty when the filter takes any name.
QString defaultSuffixOf(const QStringList& nameFilters);

// The desktop's file dialog (Qt's own widget dialog, the same under every desktop), over the
// application's window and in its theme. It is found by the object name "fileDialog".
class SystemFileDialogs : public FileDialogs {
public:
    QCoro::Task<std::optional<OpenedFile>> openFile(QString title, QStringList nameFilters) override;
    QCoro::Task<std::optional<OpenedFile>> openFileUpTo(QString title, QStringList nameFilters,
                                                        qint64 maxBytes) override;
    QCoro::Task<std::optional<QString>> saveFile(QString title, QString suggestedName, QStringList nameFilters,
                                                 QByteArray bytes) override;

private:
    QCoro::Task<std::optional<OpenedFile>> open(QString title, QStringList nameFilters,
                                                std::optional<qint64> maxBytes);
};

}  // namespace corvane
