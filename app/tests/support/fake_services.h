#pragma once

// Fakes of the UI services for screen-state tests: they record what was asked and answer
// from scripts. Install with `FakeUiServices fakes;` (restores the real ones when destroyed).

#include "core/services/clipboard.h"
#include "core/services/dialogs.h"
#include "core/services/file_dialogs.h"
#include "core/services/notices.h"
#include "core/services/printing.h"
#include "core/services/progress.h"
#include "core/services/services.h"

#include <QList>
#include <QQueue>

namespace corvane::test {

class FakeNotices : public Notices {
public:
    using Notices::show;
    void show(const Notice& notice) override { shown.append(notice); }
    void dismiss() override { ++dismissals; }
    QStringList texts() const;
    // Runs the action of the last notice shown (the user pressed it).
    void pressLastAction();

    QList<Notice> shown;
    int dismissals = 0;
};

class FakeDialogs : public Dialogs {
public:
    struct Request {
        QString kind;  // "confirm", "prompt" or the custom dialog's name
        QVariantMap args;
    };
    // Answers in order; with none queued a dialog is dismissed (false, nothing, invalid).
    QQueue<QVariant> answers;
    QList<Request> requests;

    QCoro::Task<bool> confirm(ConfirmRequest request) override;
    QCoro::Task<std::optional<QString>> prompt(PromptRequest request) override;
    QCoro::Task<QVariant> open(QString name, QVariantMap args = {}) override;

private:
    QVariant next();
};

// Answers as the desktop's dialog does, without showing one: a chosen path is made absolute
// against the folder the dialog would show, a save really writes there (so a bad path fails
// with the same text), and `pathToOpen` is read with the same checks and errors.
class FakeFileDialogs : public FileDialogs {
public:
    std::optional<OpenedFile> fileToOpen;  // what the user picks; nothing = cancel
    std::optional<QString> pathToOpen;     // or a real file the user picks (read when set)
    std::optional<QString> savePath;       // where the user saves; nothing = cancel
    struct Saved {
        QString suggestedName;
        QStringList nameFilters;
        QByteArray bytes;
    };
    QList<Saved> saved;  // every save that was not cancelled
    QList<QStringList> openFilters;

    QCoro::Task<std::optional<OpenedFile>> openFile(QString title, QStringList nameFilters) override;
    QCoro::Task<std::optional<OpenedFile>> openFileUpTo(QString title, QStringList nameFilters,
                                                        qint64 maxBytes) override;
    QCoro::Task<std::optional<QString>> saveFile(QString title, QString suggestedName, QStringList nameFilters,
                                                 QByteArray bytes) override;

private:
    std::optional<OpenedFile> pick(const QStringList& nameFilters, std::optional<qint64> maxBytes);
};

// The print preview as the user answers it: closed, or "Save as PDF…" (through the file
// dialogs in use, as the real preview saves). Records what was asked.
class FakePrinting : public Printing {
public:
    struct Job {
        QString title;
        QString fileName;
        QByteArray pdf;  // the document's built PDF
        int paintedPages = 0;  // pages its paint function drew onto a PDF writer
        bool underProgress = false;  // a progress overlay (the fake one) was still open
    };
    QList<Job> jobs;
    bool saveInPreview = false;
    QCoro::Task<std::optional<QString>> preview(PrintableDocument document) override;
};

class FakeClipboard : public Clipboard {
public:
    void setText(const QString& text) override { text_ = text; }
    QString text() const override { return text_; }

private:
    QString text_;
};

// Records every text shown; `depth` is how many progress scopes are open.
class FakeProgress : public Progress {
public:
    void begin(const QString& text) override {
        ++depth;
        texts.append(text);
    }
    void setText(const QString& text) override { texts.append(text); }
    void end() override { --depth; }
    QStringList texts;
    int depth = 0;
};

struct FakeUiServices {
    FakeUiServices();
    ~FakeUiServices();
    FakeNotices notices;
    FakeDialogs dialogs;
    FakeFileDialogs files;
    FakePrinting printing;
    FakeClipboard clipboard;
    FakeProgress progress;
};

}  // namespace corvane::test
