#include "core/services/file_dialogs.h"

#include "core/services/widget_dialogs.h"

#include "core/preferences.h"
#include "core/theme/theme.h"

#include <QChildEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <QWindow>


#include <cerrno>
#include <memory>
#include <stdexcept>

namespace corvane {

namespace {

const QChar kNul(u'\0');

// A path as a message shows it: a NUL would cut the text short.
QString shown(QString path) {
    return path.replace(kNul, QStringLiteral("\\0"));
}

[[noreturn]] void failSave(const QString& path, const QString& reason) {
    throw std::runtime_error(QStringLiteral("Could not save to %1: %2").arg(shown(path), reason).toStdString());
}

[[noreturn]] void failRead(const QString& path, const QString& reason) {
    throw std::runtime_error(QStringLiteral("Could not read %1: %2").arg(shown(path), reason).toStdString());
}

const QString kNulReason = QStringLiteral("A file name cannot contain a NUL character");

// The reason of a failed step: the system's own words for the last error where Qt has none.
QString reasonOf(const QFileDevice& file, int savedErrno) {
    const QString text = file.errorString();
    if (savedErrno != 0 && (file.error() == QFileDevice::NoError || text == QLatin1String("Unknown error")))
        return qt_error_string(savedErrno);
    // QSaveFile says "Existing file … is not writable" also when the folder refuses the
    // file beside it; what the user needs to know is that they may not write there.
    if (text.startsWith(QLatin1String("Existing file ")))
        return QStringLiteral("Permission denied");
    return text;
}

}  // namespace

QByteArray readWholeFile(const QString& path) {
    return readChosenFile(path).bytes;
}

OpenedFile readChosenFile(const QString& path, std::optional<qint64> maxBytes) {
    if (path.contains(kNul))
        failRead(path, kNulReason);
    const QFileInfo info(path);
    if (info.isDir())
        failRead(path, QStringLiteral("Is a directory"));
    // A pipe or a device would never end (or never answer): only plain files are read.
    if (info.exists() && !info.isFile())
        failRead(path, QStringLiteral("Not a regular file"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        failRead(path, file.errorString());
    const qint64 size = file.size();
    if (maxBytes && size > *maxBytes)
        throw FileTooLargeError(path, size);
    OpenedFile opened{path, info.fileName(), file.readAll()};
    if (file.error() != QFileDevice::NoError)
        failRead(path, file.errorString());
    // The file may have grown since its size was read.
    if (maxBytes && opened.bytes.size() > *maxBytes)
        throw FileTooLargeError(path, opened.bytes.size());
    return opened;
}

void writeWholeFile(const QString& path, const QByteArray& bytes) {
    if (path.isEmpty())
        throw std::runtime_error("Could not save: no file name was given");
    // The system would cut the name at the NUL and write to another file.
    if (path.contains(kNul))
        failSave(path, kNulReason);
    if (QFileInfo(path).isDir())
        failSave(path, QStringLiteral("Is a directory"));
    // Written beside and renamed over, so a failure never leaves half a file, and an
    // unfinished QSaveFile removes what it wrote when it goes.
    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly))
        failSave(path, reasonOf(file, errno));
    errno = 0;
    if (file.write(bytes) != bytes.size()) {
        const QString reason = reasonOf(file, errno);
        file.cancelWriting();
        failSave(path, reason);
    }
    errno = 0;
    if (!file.commit())
        failSave(path, reasonOf(file, errno));
}

QString fileDialogStartFolder() {
    const QString last = preferences().getString(QString::fromLatin1(kFileDialogFolderKey));
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

void rememberFileDialogFolder(const QString& filePath) {
    const QString folder = QFileInfo(filePath).absolutePath();
    if (QFileInfo(folder).isDir())
        preferences().setString(QString::fromLatin1(kFileDialogFolderKey), folder);
}

QString defaultSuffixOf(const QStringList& nameFilters) {
    if (nameFilters.isEmpty())
        return {};
    static const QRegularExpression firstPattern(QStringLiteral("\\(\\s*\\*\\.([A-Za-z0-9_]+)[\\s)]"));
    const QRegularExpressionMatch match = firstPattern.match(nameFilters.first());
    return match.hasMatch() ? match.captured(1) : QString();
}

QCoro::Task<std::optional<OpenedFile>> FileDialogs::openFileUpTo(QString title, QStringList nameFilters,
                                                                 qint64 maxBytes) {
    std::optional<OpenedFile> file = co_await openFile(title, nameFilters);
    if (file && file->bytes.size() > maxBytes)
        throw FileTooLargeError(file->path, file->bytes.size());
    co_return file;
}

namespace {

// Qt's widget file dialog in the application's colours. Windows it opens itself (the
// "replace?" question, the new-folder error) take the same palette.
class ThemedFileDialog : public QFileDialog {
public:
    ThemedFileDialog() : QFileDialog(nullptr) {
        setObjectName(QStringLiteral("fileDialog"));
        setOption(QFileDialog::DontUseNativeDialog);
        applyTheme();
        connect(Theme::instance(), &Theme::darkChanged, this, [this] { applyTheme(); });
    }

    QLineEdit* nameEdit() const { return findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }
    // The name typed when the user accepted a name no file can have (a NUL in it).
    std::optional<QString> refusedName;
    // The name offered again after the user moves to another folder by typing its path.
    QString suggestedName;

    void accept() override {
        QLineEdit* edit = nameEdit();
        const QString text = edit ? edit->text() : QString();
        if (text.contains(kNul)) {
            // Qt would look the name up on disk, where it stands for another file.
            refusedName = text;
            QDialog::done(QDialog::Accepted);
            return;
        }
        // A typed folder opens that folder, keeping the name. Qt's own check looks for a
        // relative folder in the process's working folder, and so saves "sub" as "sub.csv".
        if (acceptMode() == QFileDialog::AcceptSave && !text.trimmed().isEmpty()) {
            const QString folder = typedPath(text);
            if (QFileInfo(folder).isDir()) {
                setDirectory(folder);
                edit->setText(suggestedName);
                return;
            }
        }
        QFileDialog::accept();
    }

protected:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::ChildPolished) {
            QObject* child = static_cast<QChildEvent*>(e)->child();
            if (child->isWidgetType() && static_cast<QWidget*>(child)->isWindow())
                static_cast<QWidget*>(child)->setPalette(palette());
        }
        return QFileDialog::event(e);
    }

private:
    // The typed text as a path: "~" is the home folder, a relative path starts in the
    // folder shown.
    QString typedPath(const QString& text) const {
        QString path = text;
        if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
            path.replace(0, 1, QDir::homePath());
        return QDir::cleanPath(QDir(directory().absolutePath()).absoluteFilePath(path));
    }

    void applyTheme() {
        const ThemeColors colors = buildTheme(Theme::instance()->dark());
        const QPalette palette = widgetPalette(colors);
        setPalette(palette);
        for (QWidget* window : findChildren<QWidget*>())
            if (window->isWindow())
                window->setPalette(palette);
    }
};

// The application's window under the dialog: the dialog stays above it, blocks it while
// open, and opens centred over it.
QWindow* applicationWindow() {
    QWindow* window = QGuiApplication::focusWindow();
    while (window && window->transientParent())
        window = window->transientParent();
    return window;
}

void placeOver(ThemedFileDialog& dialog, QWindow* parent) {
    QSize size(820, 520);
    if (parent)
        size = size.boundedTo(parent->size() * 0.95).expandedTo(QSize(560, 380));
    dialog.resize(size);
    dialog.winId();  // the native window, to be made transient for the application's
    if (!parent || !dialog.windowHandle())
        return;
    dialog.windowHandle()->setTransientParent(parent);
    const QRect area = parent->geometry();
    dialog.move(area.center() - QPoint(size.width() / 2, size.height() / 2));
}

enum class Purpose { Open, Save };

QCoro::Task<std::optional<QString>> choosePath(Purpose purpose, QString title, QStringList nameFilters,
                                               QString suggestedName) {
    // Owned here, not deleted on close: the awaited signal resumes us queued, and a dialog
    // deleted before then would never let this coroutine go on. Nor deleted as this
    // coroutine ends: it ends inside that queued call, which the dialog is still handling.
    struct DeleteLater {
        void operator()(QObject* o) const { o->deleteLater(); }
    };
    std::unique_ptr<ThemedFileDialog, DeleteLater> dialog(new ThemedFileDialog);
    dialog->setWindowTitle(title);
    QStringList filters = nameFilters;
    const QString anyFile = QStringLiteral("All files (*)");
    if (purpose == Purpose::Open && !filters.contains(anyFile))
        filters.append(anyFile);
    if (filters.isEmpty())
        filters.append(anyFile);
    dialog->setNameFilters(filters);
    // Documents beside Qt's own places (and any the user added), where it exists.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QUrl documentsUrl = QUrl::fromLocalFile(documents);
    if (QList<QUrl> places = dialog->sidebarUrls();
        QFileInfo(documents).isDir() && documents != QDir::homePath() && !places.contains(documentsUrl)) {
        places.append(documentsUrl);
        dialog->setSidebarUrls(places);
    }
    dialog->setDirectory(fileDialogStartFolder());
    if (purpose == Purpose::Save) {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setDefaultSuffix(defaultSuffixOf(filters));
        QObject::connect(dialog.get(), &QFileDialog::filterSelected, dialog.get(),
                         [d = dialog.get()](const QString& filter) { d->setDefaultSuffix(defaultSuffixOf({filter})); });
        dialog->suggestedName = suggestedName;
        if (!suggestedName.isEmpty())
            dialog->selectFile(suggestedName);
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
    }
    placeOver(*dialog, applicationWindow());
    dialog->open();
    const int result = co_await untilFinished(dialog.get());
    if (result != QDialog::Accepted)
        co_return std::nullopt;
    if (dialog->refusedName) {
        const QString path = QDir(dialog->directory().absolutePath()).filePath(*dialog->refusedName);
        if (purpose == Purpose::Save)
            failSave(path, kNulReason);
        failRead(path, kNulReason);
    }
    const QStringList chosen = dialog->selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty())
        co_return std::nullopt;
    co_return QDir::cleanPath(QFileInfo(chosen.first()).absoluteFilePath());
}

}  // namespace

QCoro::Task<std::optional<OpenedFile>> SystemFileDialogs::open(QString title, QStringList nameFilters,
                                                               std::optional<qint64> maxBytes) {
    const std::optional<QString> path = co_await choosePath(Purpose::Open, title, nameFilters, {});
    if (!path)
        co_return std::nullopt;
    OpenedFile file = readChosenFile(*path, maxBytes);
    rememberFileDialogFolder(*path);
    co_return file;
}

QCoro::Task<std::optional<OpenedFile>> SystemFileDialogs::openFile(QString title, QStringList nameFilters) {
    return open(std::move(title), std::move(nameFilters), std::nullopt);
}

QCoro::Task<std::optional<OpenedFile>> SystemFileDialogs::openFileUpTo(QString title, QStringList nameFilters,
                                                                       qint64 maxBytes) {
    return open(std::move(title), std::move(nameFilters), maxBytes);
}

QCoro::Task<std::optional<QString>> SystemFileDialogs::saveFile(QString title, QString suggestedName,
                                                                QStringList nameFilters, QByteArray bytes) {
    const std::optional<QString> path = co_await choosePath(Purpose::Save, title, nameFilters, suggestedName);
    if (!path)
        co_return std::nullopt;
    const QString written = *path;  // a copy: g++ 12 moves from a co_returned optional's value
    writeWholeFile(written, bytes);
    rememberFileDialogFolder(written);
    co_return written;
}

}  // namespace corvane
