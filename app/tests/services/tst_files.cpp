// The desktop file dialog behind FileDialogs, driven as a user would (offscreen), the
// whole-file reading and writing behind it, and the fake that stands in for it elsewhere.

#include "core/preferences.h"
#include "core/services/file_dialogs.h"
#include "core/theme/theme.h"
#include "fake_services.h"
#include "file_dialog_helpers.h"
#include "wait.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <sys/stat.h>
#include <unistd.h>

using namespace corvane;

namespace {

// A file that cannot be opened reads as empty, so a missing file and an empty one look the same
// here. The tests compare the result with bytes that are not empty, and a save that wrote nothing
// therefore fails the comparison.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The folder must exist already; an old file of the same name is cut to nothing first. QVERIFY
// only returns from this helper, so after a failed open the calling test is marked failed but
// still runs on. The file is closed, and its bytes flushed, when `file` goes out of scope.
void put(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Every entry under `root`, hidden ones included, as paths relative to it.
QStringList entriesUnder(const QString& root) {
    QStringList out;
    // Hidden and System matter: a leftover temporary file may start with a dot, and pipes or
    // broken links are listed only as system entries. Without them a "nothing left behind" check
    // could pass wrongly.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(QDir(root).relativeFilePath(it.next()));
    // The iterator promises no order, and the lists are compared whole as before and after
    // pictures.
    out.sort();
    return out;
}

// A tiny tmpfs, to see a write fail for want of space. Mounting needs root: `mounted` says
// whether it worked.
struct SmallDisk {
    explicit SmallDisk(const QString& folder) : folder(folder) {
        QDir().mkpath(folder);
        // The call blocks until mount ends and gives its exit code, or a negative number when the
        // program cannot be started. Anything but 0 leaves `mounted` false, so a machine without
        // the command or the rights ends in a skip, not a failure.
        mounted = QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                                              QStringLiteral("-o"), QStringLiteral("size=16k"),
                                                              QStringLiteral("tmpfs"), folder}) == 0;
    }
    // The lazy unmount detaches the folder even if something still holds a file in it open. It has
    // to happen before the next init() clears the work folder, which could not remove a mount
    // point.
    ~SmallDisk() {
        if (mounted)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), folder});
    }
    QString folder;
    bool mounted = false;
};

// Reads the label of the accepting button from Qt's own widget dialog, found by its object name.
// Without a button box the list is empty, so the loop never touches the null `box` and the result
// is an empty string. The mnemonic mark is dropped: "&Save" gives "Save".
QString buttonText(QFileDialog* dialog) {
    auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    const QList<QAbstractButton*> buttons = box ? box->buttons() : QList<QAbstractButton*>();
    for (QAbstractButton* b : buttons)
        if (box->buttonRole(b) == QDialogButtonBox::AcceptRole)
            return b->text().remove(QLatin1Char('&'));
    return {};
}

// The folder the dialogs remember, read from the same preference that init() seeds; tests compare
// it before and after a dialog to see whether the choice was stored.
QString lastFolder() {
    return preferences().getString(QString::fromLatin1(kFileDialogFolderKey));
}

// Counts the presses that reach it.
class PressCounter : public QQuickItem {
public:
    // A QQuickItem takes no mouse buttons by default; without this call the handler below would
    // never run and a count of 0 would prove nothing.
    explicit PressCounter(QQuickItem* parent) : QQuickItem(parent) { setAcceptedMouseButtons(Qt::LeftButton); }
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent* e) override {
        ++presses;
        e->accept();
    }
};

const QStringList kCsv{QStringLiteral("CSV files (*.csv)")};
// 18 bytes long, a size the limit rows of opensTheChosenFile_data() are built from.
const QByteArray kBytes("name,sku\nBolt,B-1\n");

}  // namespace

// Each dialog test follows the same path: start a save or an open, which returns a task that is
// still pending, find the dialog on screen, answer it through the helpers, and only then wait for
// the task. The task cannot finish before the dialog is answered, so the order matters. The
// results are checked on three sides: what the task returns or throws, what is on disk, and which
// folder the preferences remember. The temporary root is shared by all tests, and init() rebuilds
// the folders in it before each data row.
class TstFiles : public QObject {
    Q_OBJECT

    QTemporaryDir root_;
    // Set by init() to the same path it stores as the remembered folder, so it also serves as the
    // expected value where that folder must not change.
    QString shown_;  // the folder the dialog opens in

    // Works on its own copy of the text and drops the marker, so "work/out" and "{root}/work/out"
    // give the same absolute path. What is left must be relative, as QTemporaryDir gives an empty
    // string for an absolute name.
    QString at(QString relative) const {
        relative.replace(QLatin1String("{root}/"), QString());
        return root_.filePath(relative);
    }
    // Fills in the marker in text that is to be typed. Rows without it, such as "../out/up.csv" or
    // "~/h.csv", pass through unchanged, so working out the folder is left to the dialog.
    QString expand(QString text) const { return text.replace(QLatin1String("{root}"), root_.path()); }

    // Hands back the task without waiting for it, so the caller can work the dialog in between.
    // The title and suggested name given here are the ones the tests look for.
    QCoro::Task<std::optional<QString>> save(FileDialogs& files, QByteArray bytes = kBytes) {
        return files.saveFile(QStringLiteral("Save job materials CSV"), QStringLiteral("materials.csv"), kCsv,
                              bytes);
    }

private slots:
    void initTestCase() {
        // A failure in initTestCase keeps every test from running, so none goes on without a
        // folder of its own.
        QVERIFY(root_.isValid());
        // The user's folders, Qt's dialog settings and the preferences stay in the test's folder.
        qputenv("XDG_CONFIG_HOME", at(QStringLiteral("config")).toUtf8());
        setPreferencesFile(at(QStringLiteral("config/prefs.ini")));
    }

    // Runs before each data row, and fakeAnswersAsTheDialog() calls it once more between its two
    // runs. Removal comes before creation, so a file written by an earlier row cannot pass for the
    // result of this one.
    void init() {
        const QString home = at(QStringLiteral("home"));
        QDir(home).removeRecursively();
        QDir(at(QStringLiteral("work"))).removeRecursively();
        QVERIFY(QDir().mkpath(home));
        // Qt takes the home folder from HOME on Unix, so "~" and the fallback to the home folder
        // end up below the test's root instead of in the real home.
        qputenv("HOME", home.toUtf8());
        shown_ = at(QStringLiteral("work/shown"));
        for (const char* folder : {"work/shown/sub", "work/out"})
            QVERIFY(QDir().mkpath(at(QString::fromLatin1(folder))));
        preferences().setString(QString::fromLatin1(kFileDialogFolderKey), shown_);
        Theme::instance()->setMode(ThemeModes::Light);
        // Ends the colour change at once; a test that reads colours would otherwise catch them
        // half way.
        Theme::instance()->finishTransition();
    }

    void cleanup() {
        // A failed test may leave its dialog open.
        while (QFileDialog* dialog = test::fileDialog())
            dialog->reject();
        // One turn of the event loop, which also carries out deferred deletions, so what the
        // rejection set off is done before the next test looks for a dialog.
        QTest::qWait(0);
    }

    // A typed name lands where the desktop's dialog puts it: an absolute path as typed, a
    // relative one in the folder shown, "~" in the home folder; a name without an extension
    // gets the filter's.
    void savesWhereTheNameSays_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("keyByKey");  // typed key by key, with the completion list up
        QTest::addColumn<QString>("written");
        // An empty text means nothing is typed: the test only presses Return on the name already
        // in the field.
        QTest::newRow("the suggested name") << QString() << false << "work/shown/materials.csv";
        QTest::newRow("a plain name") << "mine.csv" << false << "work/shown/mine.csv";
        QTest::newRow("into a folder below") << "sub/x.csv" << false << "work/shown/sub/x.csv";
        // Taken from work/shown, ".." leads to work, and the file ends up in work/out.
        QTest::newRow("a folder up") << "../out/up.csv" << false << "work/out/up.csv";
        QTest::newRow("a full path elsewhere") << "{root}/work/out/report.csv" << false << "work/out/report.csv";
        QTest::newRow("a full path, typed") << "{root}/work/out/typed.csv" << true << "work/out/typed.csv";
        // "report" gets ".csv" from the filter in kCsv, while "notes.txt" in the next row keeps
        // the extension it has.
        QTest::newRow("no extension") << "{root}/work/out/report" << false << "work/out/report.csv";
        QTest::newRow("another extension") << "notes.txt" << false << "work/shown/notes.txt";
        QTest::newRow("home") << "~/h.csv" << false << "home/h.csv";
    }
    void savesWhereTheNameSays() {
        QFETCH(QString, typed);
        QFETCH(bool, keyByKey);
        QFETCH(QString, written);
        SystemFileDialogs files;
        auto task = save(files);
        QFileDialog* dialog = test::waitForFileDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Save job materials CSV"));
        QCOMPARE(buttonText(dialog), QStringLiteral("Save"));
        QCOMPARE(dialog->nameFilters(), kCsv);
        QLineEdit* edit = test::fileNameEdit(dialog);
        QCOMPARE(edit->text(), QStringLiteral("materials.csv"));
        if (keyByKey) {
            // The completion list appears only for a field that has the focus in an active window.
            // The other two ways of entering a name do without this.
            dialog->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(dialog));
            edit->setFocus();
            edit->clear();
            QTest::keyClicks(edit, expand(typed));
            QTest::keyClick(edit, Qt::Key_Return);
        } else if (typed.isEmpty()) {
            QTest::keyClick(edit, Qt::Key_Return);
        } else {
            QVERIFY(test::acceptFileDialog(expand(typed)));
        }
        const std::optional<QString> path = test::wait(std::move(task));
        QCOMPARE(path, std::optional<QString>(at(written)));
        QCOMPARE(contents(at(written)), kBytes);
        QVERIFY(!test::fileDialog());
        // The folder of the file as written is remembered, not the one the dialog showed: after
        // "sub/x.csv" it is work/shown/sub.
        QCOMPARE(lastFolder(), QFileInfo(at(written)).path());
    }

    // Moving to another folder keeps the name to save under.
    void nameSurvivesAFolderChange_data() {
        QTest::addColumn<QString>("how");  // "type:<text>" or the tool button's objectName
        QTest::addColumn<QString>("folder");
        QTest::newRow("typed folder name") << "type:sub" << "work/shown/sub";
        QTest::newRow("typed full folder") << "type:{root}/work/out/" << "work/out";
        QTest::newRow("typed home") << "type:~" << "home";
        QTest::newRow("parent button") << "toParentButton" << "work";
    }
    void nameSurvivesAFolderChange() {
        QFETCH(QString, how);
        QFETCH(QString, folder);
        SystemFileDialogs files;
        auto task = save(files);
        QFileDialog* dialog = test::waitForFileDialog();
        QVERIFY(dialog);
        QLineEdit* edit = test::fileNameEdit(dialog);
        // The prefix is five characters long, so mid(5) leaves the text to type: "type:sub" gives
        // "sub". Any other value is the object name of a button in Qt's dialog.
        if (how.startsWith(QLatin1String("type:"))) {
            QVERIFY(test::acceptFileDialog(expand(how.mid(5))));
        } else {
            auto* button = dialog->findChild<QToolButton*>(how);
            QVERIFY(button);
            button->click();
        }
        // Accepting a folder name must move the dialog there and not close it; were it taken as a
        // file name, the task would end here.
        QVERIFY(test::fileDialog());
        QCOMPARE(dialog->directory().absolutePath(), at(folder));
        // The field must show the suggested name again, not the folder just typed, since the next
        // Return saves under whatever it holds.
        QCOMPARE(edit->text(), QStringLiteral("materials.csv"));
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(test::wait(std::move(task)), std::optional<QString>(at(folder + QStringLiteral("/materials.csv"))));
    }

    // An existing file is replaced only when the user says so; "No" keeps the dialog open.
    void asksBeforeReplacing() {
        const QString target = at(QStringLiteral("work/shown/old.csv"));
        put(target, "old");
        SystemFileDialogs files;
        auto task = save(files);
        QFileDialog* dialog = test::waitForFileDialog();
        QVERIFY(dialog);

        // The answer is set up before the name is accepted because the question comes up inside
        // that call: `asked` is checked right after it, with no wait between.
        auto question = test::answerReplaceQuestion(false);
        QVERIFY(test::acceptFileDialog(QStringLiteral("old.csv")));
        QVERIFY(question->asked);
        QVERIFY2(question->text.contains(QLatin1String("old.csv already exists")), qPrintable(question->text));
        // After "No" it is the very same dialog, with the old bytes untouched, so the user can
        // pick another name.
        QCOMPARE(test::fileDialog(), dialog);
        QCOMPARE(contents(target), QByteArray("old"));

        question = test::answerReplaceQuestion(true);
        // The field still holds old.csv, so Return alone brings the question up a second time.
        QTest::keyClick(test::fileNameEdit(dialog), Qt::Key_Return);
        QVERIFY(question->asked);
        QCOMPARE(test::wait(std::move(task)), std::optional<QString>(target));
        QCOMPARE(contents(target), kBytes);
    }

    // The dialog opens where the user last opened or saved a file, else in Documents, else
    // at home; cancelling it writes nothing and remembers nothing.
    void startsInTheRightFolder_data() {
        QTest::addColumn<bool>("saving");
        QTest::addColumn<QString>("last");
        QTest::addColumn<bool>("documents");  // ~/Documents exists
        QTest::addColumn<QString>("shown");
        QTest::newRow("save: the last folder") << true << "work/out" << true << "work/out";
        // init() never makes work/gone, so the stored path points nowhere and the dialog has to
        // fall back.
        QTest::newRow("save: last folder gone") << true << "work/gone" << true << "home/Documents";
        QTest::newRow("save: no Documents") << true << "work/gone" << false << "home";
        QTest::newRow("save: nothing remembered") << true << QString() << false << "home";
        QTest::newRow("open: the last folder") << false << "work/out" << false << "work/out";
        QTest::newRow("open: no Documents") << false << QString() << false << "home";
    }
    void startsInTheRightFolder() {
        QFETCH(bool, saving);
        QFETCH(QString, last);
        QFETCH(bool, documents);
        QFETCH(QString, shown);
        if (last.isEmpty())
            preferences().remove(QString::fromLatin1(kFileDialogFolderKey));
        else
            preferences().setString(QString::fromLatin1(kFileDialogFolderKey), at(last));
        if (documents)
            QVERIFY(QDir().mkpath(at(QStringLiteral("home/Documents"))));
        // Both pictures are taken after the preference and the Documents folder are set up, so the
        // only differences they can show come from the dialog itself.
        const QString remembered = lastFolder();
        const QStringList before = entriesUnder(at(QStringLiteral("work"))) + entriesUnder(at(QStringLiteral("home")));

        SystemFileDialogs files;
        if (saving) {
            auto task = save(files);
            QFileDialog* dialog = test::waitForFileDialog();
            QVERIFY(dialog);
            QCOMPARE(dialog->directory().absolutePath(), at(shown));
            QCOMPARE(buttonText(dialog), QStringLiteral("Save"));
            QVERIFY(test::rejectFileDialog());
            QCOMPARE(test::wait(std::move(task)), std::nullopt);
        } else {
            auto task = files.openFile(QStringLiteral("Import inventory CSV"), kCsv);
            QFileDialog* dialog = test::waitForFileDialog();
            QVERIFY(dialog);
            QCOMPARE(dialog->directory().absolutePath(), at(shown));
            QCOMPARE(buttonText(dialog), QStringLiteral("Open"));
            QVERIFY(test::rejectFileDialog());
            QVERIFY(!test::wait(std::move(task)));
        }
        QVERIFY(!test::fileDialog());
        QCOMPARE(entriesUnder(at(QStringLiteral("work"))) + entriesUnder(at(QStringLiteral("home"))), before);
        // Even a remembered folder that no longer exists stays stored after a cancel; showing the
        // fallback does not overwrite it.
        QCOMPARE(lastFolder(), remembered);
    }

    // A save that cannot be written: one sentence naming the path and the reason, no file
    // (nor a temporary one) left anywhere, the remembered folder unchanged.
    void failedSaveLeavesNothing_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("path");  // as the error names it
        QTest::addColumn<QString>("reason");
        QTest::newRow("folder missing") << "{root}/work/nosuch/x.csv" << "{root}/work/nosuch/x.csv"
                                        << "No such file or directory";
        // Here plain.txt is a file used as if it were a folder, so the system gives another reason
        // than for a missing folder.
        QTest::newRow("under a plain file") << "{root}/work/plain.txt/x.csv" << "{root}/work/plain.txt/x.csv"
                                            << "Not a directory";
        QTest::newRow("read-only folder") << "{root}/work/locked/x.csv" << "{root}/work/locked/x.csv"
                                          << "Permission denied";
        QTest::newRow("disk full") << "{root}/work/full/x.csv" << "{root}/work/full/x.csv"
                                   << "No space left on device";
        // The NUL is put in through arg() because a plain C string would end there. The expected
        // path spells it as two visible characters, a backslash and a zero, which is how the error
        // has to show it.
        QTest::newRow("NUL in the name") << QStringLiteral("bad%1name.csv").arg(QChar(u'\0'))
                                         << "{root}/work/shown/bad\\0name.csv"
                                         << "A file name cannot contain a NUL character";
    }
    void failedSaveLeavesNothing() {
        QFETCH(QString, typed);
        QFETCH(QString, path);
        QFETCH(QString, reason);
        put(at(QStringLiteral("work/plain.txt")), "plain");
        const QString locked = at(QStringLiteral("work/locked"));
        QVERIFY(QDir().mkpath(locked));
        // Read and execute without write: the folder can be entered and listed, but nothing can be
        // created in it.
        QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
        // Being a local optional, the disk is unmounted however the test ends, after a skip or a
        // failed check too. It stays empty for the other rows.
        std::optional<SmallDisk> disk;
        if (QByteArray(QTest::currentDataTag()) == "read-only folder" && geteuid() == 0)
            QSKIP("running as root: a folder's permissions do not stop root from writing");
        if (QByteArray(QTest::currentDataTag()) == "disk full") {
            disk.emplace(at(QStringLiteral("work/full")));
            if (!disk->mounted)
                QSKIP("no small file system could be mounted here");
        }
        // Taken once the plain file, the locked folder and the mounted disk are in place, so that
        // these count as there before.
        const QStringList before = entriesUnder(at(QStringLiteral("work")));
        const QString remembered = lastFolder();

        SystemFileDialogs files;
        // 65536 bytes against a disk of 16k, so the write fails part way, after some of the data
        // may already be on it.
        auto task = save(files, QByteArray(64 * 1024, 'x'));  // more than the small disk holds
        QVERIFY(test::acceptFileDialog(expand(typed)));
        QString error;
        try {
            // An exception thrown inside the task comes out of this wait. If there is none,
            // `error` stays empty and the comparison below fails.
            test::wait(std::move(task));
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        // Given back before the checks, because a failing check returns at once and would leave
        // the folder locked.
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(error, QStringLiteral("Could not save to %1: %2").arg(expand(path), reason));
        QVERIFY(!test::fileDialog());
        QCOMPARE(entriesUnder(at(QStringLiteral("work"))), before);
        QCOMPARE(lastFolder(), remembered);
    }

    // Opening reads the chosen file; a limit is checked before anything is read.
    void opensTheChosenFile_data() {
        QTest::addColumn<qint64>("limit");  // -1: none
        QTest::addColumn<bool>("tooLarge");
        QTest::newRow("no limit") << qint64(-1) << false;
        // The limit is inclusive: 18 bytes pass a limit of 18, and a limit of 17 refuses the same
        // file.
        QTest::newRow("within the limit") << qint64(kBytes.size()) << false;
        QTest::newRow("over the limit") << qint64(kBytes.size() - 1) << true;
    }
    void opensTheChosenFile() {
        QFETCH(qint64, limit);
        QFETCH(bool, tooLarge);
        const QString path = at(QStringLiteral("work/out/stock.csv"));
        put(path, kBytes);
        SystemFileDialogs files;
        auto task = limit < 0 ? files.openFile(QStringLiteral("Import inventory CSV"), kCsv)
                              : files.openFileUpTo(QStringLiteral("Import inventory CSV"), kCsv, limit);
        QVERIFY(test::acceptFileDialog(path));
        if (tooLarge) {
            QVERIFY_THROWS_EXCEPTION(FileTooLargeError, test::wait(std::move(task)));
            // A refused file does not count as opened, so the folder from init() stays the
            // remembered one although the file was picked in work/out.
            QCOMPARE(lastFolder(), shown_);
            return;
        }
        const std::optional<OpenedFile> file = test::wait(std::move(task));
        QVERIFY(file);
        QCOMPARE(file->path, path);
        QCOMPARE(file->name, QStringLiteral("stock.csv"));
        QCOMPARE(file->bytes, kBytes);
        QCOMPARE(lastFolder(), at(QStringLiteral("work/out")));
    }

    // Files that cannot be read give a sentence naming the path and why; a file over the
    // limit is refused from its size (this one is 64 GiB of holes: reading it would not end).
    void unreadableFiles_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");  // empty: too large
        QTest::newRow("vanished") << "gone.csv" << "No such file or directory";
        QTest::newRow("a folder") << "folder" << "Is a directory";
        QTest::newRow("a pipe") << "pipe" << "Not a regular file";
        QTest::newRow("no permission") << "secret.csv" << "Permission denied";
        QTest::newRow("huge") << "huge.csv" << QString();
    }
    // Calls the reading function directly, with no dialog, because some of these paths are not
    // ones a user could easily pick. Each row builds only the entry it needs; "gone.csv" is never
    // made.
    void unreadableFiles() {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        const QString folder = at(QStringLiteral("work/read"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/folder")));
        const QString path = folder + QLatin1Char('/') + name;
        // Opening a pipe for reading normally blocks until someone writes to it, so the function
        // has to refuse it without waiting or this row would hang.
        if (name == QLatin1String("pipe"))
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        if (name == QLatin1String("secret.csv")) {
            if (geteuid() == 0)
                QSKIP("running as root: permissions do not stop root from reading");
            put(path, kBytes);
            QFile::setPermissions(path, QFile::WriteOwner);
        }
        if (name == QLatin1String("huge.csv")) {
            QFile huge(path);
            QVERIFY(huge.open(QIODevice::WriteOnly));
            // Growing the file this way sets its length without writing data, so it takes next to
            // no disk space while its size reads as 68719476736 bytes.
            QVERIFY(huge.resize(qint64(64) << 30));
        }
        try {
            // The limit is 1 MiB, well above the small files, so only the huge one can be refused
            // for its size.
            readChosenFile(path, qint64(1) << 20);
            QFAIL("no error");
        } catch (const FileTooLargeError& e) {
            // Only the row with an empty reason may end here; for the others this fails and prints
            // the message.
            QVERIFY2(reason.isEmpty(), e.what());
            QCOMPARE(e.size(), qint64(64) << 30);
        } catch (const std::exception& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Could not read %1: %2").arg(path, reason));
        }
    }

    // The dialog, and the questions it asks, take the application's light or dark colours.
    void followsTheTheme_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("light") << int(ThemeModes::Light);
        QTest::newRow("dark") << int(ThemeModes::Dark);
    }
    void followsTheTheme() {
        QFETCH(int, mode);
        Theme::instance()->setMode(mode);
        // The colours must be final before the dialog is made and its palettes are compared.
        Theme::instance()->finishTransition();
        const bool dark = mode == ThemeModes::Dark;
        SystemFileDialogs files;
        auto task = save(files);
        QFileDialog* dialog = test::waitForFileDialog();
        QVERIFY(dialog);
        // As the dialog asks before replacing a file: a box of its own (it owns and deletes it).
        auto* question = new QMessageBox(QMessageBox::Warning, dialog->windowTitle(), QStringLiteral("Replace?"),
                                         QMessageBox::Yes | QMessageBox::No, dialog);
        question->show();
        for (QWidget* w : {static_cast<QWidget*>(dialog), static_cast<QWidget*>(test::fileNameEdit(dialog)),
                           static_cast<QWidget*>(question)}) {
            const QPalette p = w->palette();
            // Lightness runs from 0 to 255, so 128 splits it in the middle. In dark mode the
            // backgrounds must fall below it and the texts at or above it; in light mode it is the
            // other way round. Exact colours are left free.
            QCOMPARE(p.color(QPalette::Window).lightness() < 128, dark);
            QCOMPARE(p.color(QPalette::Base).lightness() < 128, dark);
            QCOMPARE(p.color(QPalette::Text).lightness() < 128, !dark);
            QCOMPARE(p.color(QPalette::WindowText).lightness() < 128, !dark);
        }
        // With CORVANE_SHOTS set, the dialog as drawn, to look at.
        if (const QString shots = qEnvironmentVariable("CORVANE_SHOTS"); !shots.isEmpty()) {
            // Gives both windows time to be laid out and painted before they are grabbed.
            QTest::qWait(300);
            const QString name = dark ? QStringLiteral("/file-dialog-dark") : QStringLiteral("/file-dialog");
            dialog->grab().save(shots + name + QStringLiteral(".png"));
            question->grab().save(shots + name + QStringLiteral("-question.png"));
        }
        question->hide();
        QVERIFY(test::rejectFileDialog());
        QVERIFY(!test::wait(std::move(task)));
    }

    // Over the application's window: kept above it and blocking it while open (a second
    // click on the export button goes nowhere).
    void staysOverTheApplicationWindow() {
        QQuickWindow window;
        window.resize(900, 700);
        auto* button = new PressCounter(window.contentItem());
        // The item covers the whole window, so a click at (20, 20) is bound to hit it unless
        // something blocks the window.
        button->setSize(QSizeF(900, 700));
        window.show();
        window.requestActivate();
        // The window has the focus before the save starts, as it would when a user presses an
        // export button in it.
        QVERIFY(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == &window; }));
        SystemFileDialogs files;
        auto task = save(files);
        QFileDialog* dialog = test::waitForFileDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowHandle()->transientParent(), &window);
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        QVERIFY(window.geometry().contains(dialog->geometry().center()));
        QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(button->presses, 0);
        QVERIFY(test::rejectFileDialog());
        QVERIFY(!test::wait(std::move(task)));
        // The same click, now with the dialog gone, must count. This shows that the 0 above came
        // from the blocking and not from a click that missed.
        QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(button->presses, 1);
    }

    // Screens are tested with the fake: it must answer as the dialog does for the same choice.
    void fakeAnswersAsTheDialog_data() {
        QTest::addColumn<bool>("saving");
        QTest::addColumn<QString>("typed");
        QTest::newRow("save: relative name") << true << "fake";
        QTest::newRow("save: full path") << true << "{root}/work/out/f.csv";
        QTest::newRow("save: missing folder") << true << "{root}/work/nosuch/f.csv";
        QTest::newRow("save: a folder up") << true << "../out/./f.csv";
        QTest::newRow("save: home") << true << "~/f.csv";
        QTest::newRow("open: a file") << false << "{root}/work/out/in.csv";
        QTest::newRow("open: a relative name") << false << "in.csv";
    }
    void fakeAnswersAsTheDialog() {
        QFETCH(bool, saving);
        QFETCH(QString, typed);
        // Two files share a name but not their bytes, so the answer for the relative name "in.csv"
        // tells which folder it was looked up in.
        put(at(QStringLiteral("work/out/in.csv")), kBytes);
        put(at(QStringLiteral("work/shown/in.csv")), "shown");
        // One run of either: the path (or what was read) or the error, and what is on disk.
        auto run = [&](FileDialogs& files, bool real) {
            QString answer;
            try {
                if (saving) {
                    auto task = save(files);
                    // Only the real dialog needs someone to accept it; the fake already holds its
                    // answer in `savePath` or `pathToOpen`.
                    if (real && !test::acceptFileDialog(expand(typed)))
                        return QStringLiteral("no dialog");
                    answer = test::wait(std::move(task)).value_or(QStringLiteral("cancelled"));
                } else {
                    auto task = files.openFileUpTo(QStringLiteral("Import"), kCsv, 1024);
                    if (real && !test::acceptFileDialog(expand(typed)))
                        return QStringLiteral("no dialog");
                    const std::optional<OpenedFile> file = test::wait(std::move(task));
                    answer = file ? file->path + QLatin1Char('|') + file->name + QLatin1Char('|') +
                                        QString::fromUtf8(file->bytes)
                                  : QStringLiteral("cancelled");
                }
            } catch (const std::exception& e) {
                answer = QStringLiteral("error: ") + QString::fromUtf8(e.what());
            }
            // The answer grows by the files now on disk and the remembered folder, so one string
            // comparison covers result, side effects and preference alike. Errors are part of it
            // too, word for word.
            answer += QLatin1Char('\n') + entriesUnder(at(QStringLiteral("work"))).join(QLatin1Char(','));
            answer += QLatin1Char('\n') + lastFolder();
            return answer;
        };
        // Kept before the first run, since a successful save or open changes it.
        const QString folder = lastFolder();
        SystemFileDialogs real;
        const QString realAnswer = run(real, true);
        // The same starting point for the fake.
        QDir(at(QStringLiteral("work"))).removeRecursively();
        // Rebuilds the folders the real run has written to; init() knows nothing of the two in.csv
        // files, so they are put back after it.
        init();
        put(at(QStringLiteral("work/out/in.csv")), kBytes);
        put(at(QStringLiteral("work/shown/in.csv")), "shown");
        preferences().setString(QString::fromLatin1(kFileDialogFolderKey), folder);
        test::FakeFileDialogs fake;
        if (saving)
            fake.savePath = expand(typed);
        else
            fake.pathToOpen = expand(typed);
        QCOMPARE(run(fake, false), realAnswer);
    }

    void writesAndReadsBack() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("export.csv"));
        // The bytes hold line ends, so a reader or writer that translated them would show up in
        // the comparison.
        writeWholeFile(path, QByteArray("name,sku\nBolt,B-1\n"));
        QCOMPARE(readWholeFile(path), QByteArray("name,sku\nBolt,B-1\n"));
    }

    void failedWriteIsAClearError() {
        QTemporaryDir dir;
        // "sub" is never created: the writer is expected to fail on a missing folder, not to make
        // it.
        const QString path = dir.filePath(QStringLiteral("sub/export.csv"));
        // No such folder: a clear error naming the path.
        try {
            writeWholeFile(path, "x");
            QFAIL("no error");
        } catch (const std::runtime_error& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(path), e.what());
        }
    }

    void unreadableFileIsAnError() {
        QTemporaryDir dir;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, readWholeFile(dir.filePath(QStringLiteral("missing.csv"))));
    }
};

// With Qt Widgets in use this macro creates a QApplication, which the widget dialog needs.
QTEST_MAIN(TstFiles)
#include "tst_files.moc"
