// Reading the packaged env file: which file wins, blank values, bad addresses.

#include "core/config.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using corvane::AppConfig;

namespace {
// Checks AppConfig in three parts: choosing and reading an env file under a given root, splitting
// its text into pairs, and judging whether an address is usable. The load tests build a temporary
// root for each row and compare both values and completeness. The other two work on plain strings
// and touch no files. This marker stands for a file that is not created, which is a different case
// from an empty one.
const char* kAbsent = "<absent>";

// The parent folder is made first, because opening a file for writing does not create missing
// directories. The file closes when f goes out of scope, so the text is on disk before load()
// reads it.
void writeFile(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}
}  // namespace

// Qt Test pairs a slot with the one of the same name ending in _data and runs it once per row, so
// the two names must change together.
class TstConfig : public QObject {
    Q_OBJECT
private slots:
    void load_data();
    void load();
    void workingDirectoryIsNeverRead();
    void parseEnv_data();
    void parseEnv();
    void urlProblem_data();
    void urlProblem();
};

void TstConfig::load_data() {
    QTest::addColumn<QByteArray>("assetsEnv");  // kAbsent = no file; "<dir>" = unreadable
    QTest::addColumn<QByteArray>("dotEnv");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("complete");

    // The two files differ in both values, so a result shows which one was read and would expose a
    // mix of the two.
    const QByteArray both = "SUPABASE_URL=https://a.example\nSUPABASE_ANON_KEY=key-a\n";
    const QByteArray other = "SUPABASE_URL=https://b.example\nSUPABASE_ANON_KEY=key-b\n";
    QTest::newRow("assets/env only") << both << QByteArray(kAbsent) << "https://a.example" << "key-a" << true;
    QTest::newRow("assets/env wins over .env") << both << other << "https://a.example" << "key-a" << true;
    QTest::newRow("no assets/env: .env") << QByteArray(kAbsent) << other << "https://b.example" << "key-b" << true;
    QTest::newRow("empty assets/env: .env") << QByteArray("") << other << "https://b.example" << "key-b" << true;
    QTest::newRow("blank assets/env: .env") << QByteArray(" \n\n") << other << "https://b.example" << "key-b" << true;
    QTest::newRow("unreadable assets/env: .env") << QByteArray("<dir>") << other << "https://b.example" << "key-b" << true;
    QTest::newRow("neither") << QByteArray(kAbsent) << QByteArray(kAbsent) << "" << "" << false;
    // A loaded assets/env with one key does not fall back to .env for the other.
    QTest::newRow("one key only, .env not read")
        << QByteArray("SUPABASE_URL=https://a.example\n") << other << "https://a.example" << "" << false;
    QTest::newRow("only the key") << QByteArray("SUPABASE_ANON_KEY=k\n") << QByteArray(kAbsent) << "" << "k" << false;
    QTest::newRow("blank value is missing")
        << QByteArray("SUPABASE_URL=   \nSUPABASE_ANON_KEY=key\n") << QByteArray(kAbsent) << "" << "key" << false;
    // Spaces, tabs and the carriage return of a Windows line end are removed around the name as
    // well as the value.
    QTest::newRow("values trimmed")
        << QByteArray("  SUPABASE_URL =  http://127.0.0.1:54321 \r\nSUPABASE_ANON_KEY=\tk1 \r\n") << QByteArray(kAbsent)
        << "http://127.0.0.1:54321" << "k1" << true;
    QTest::newRow("double quotes stripped")
        << QByteArray("SUPABASE_URL=\"http://127.0.0.1:54321\"\nSUPABASE_ANON_KEY=\"k1\"\n") << QByteArray(kAbsent)
        << "http://127.0.0.1:54321" << "k1" << true;
    QTest::newRow("single quotes stripped, spaces inside trimmed")
        << QByteArray("SUPABASE_URL = ' http://h ' \nSUPABASE_ANON_KEY='k1'\n") << QByteArray(kAbsent) << "http://h"
        << "k1" << true;
    QTest::newRow("quotes around nothing are missing")
        << QByteArray("SUPABASE_URL=\"\"\nSUPABASE_ANON_KEY='  '\n") << QByteArray(kAbsent) << "" << "" << false;
    // Quotes go only as a matching pair around the whole value. The first value opens with a
    // double quote and ends with a single one; the second does not start with a quote. The
    // configuration still counts as complete, since completeness asks for presence and not for a
    // usable address.
    QTest::newRow("unmatched or inner quotes stay")
        << QByteArray("SUPABASE_URL=\"http://h'\nSUPABASE_ANON_KEY=a\"b\"\n") << QByteArray(kAbsent) << "\"http://h'"
        << "a\"b\"" << true;
    // The single character is both first and last, so it must not be taken for a pair.
    QTest::newRow("a lone quote stays") << QByteArray("SUPABASE_URL=\"\nSUPABASE_ANON_KEY=k\n") << QByteArray(kAbsent)
                                        << "\"" << "k" << true;
    // Only the first equals sign separates name from value, so the padding at the end of a key
    // survives.
    QTest::newRow("equals signs inside a value")
        << QByteArray("SUPABASE_URL=http://h\nSUPABASE_ANON_KEY=abc.def==\n") << QByteArray(kAbsent) << "http://h"
        << "abc.def==" << true;
}

void TstConfig::load() {
    QFETCH(QByteArray, assetsEnv);
    QFETCH(QByteArray, dotEnv);
    QFETCH(QString, url);
    QFETCH(QString, key);
    QFETCH(bool, complete);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    // A directory in the file's place exists but cannot be read as a file, which gives the
    // unreadable case without changing permissions.
    if (assetsEnv == "<dir>")
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("assets/env")));
    else if (assetsEnv != kAbsent)
        writeFile(root.filePath(QStringLiteral("assets/env")), assetsEnv);
    if (dotEnv != kAbsent)
        writeFile(root.filePath(QStringLiteral(".env")), dotEnv);

    const AppConfig config = AppConfig::load(root.path());
    QCOMPARE(config.supabaseUrl(), url);
    QCOMPARE(config.supabaseAnonKey(), key);
    QCOMPARE(config.isComplete(), complete);
}

// Both file names exist in the working directory with complete values, while the given root is
// empty. An incomplete result therefore shows that only the root was searched.
void TstConfig::workingDirectoryIsNeverRead() {
    QTemporaryDir cwd;
    QTemporaryDir root;
    writeFile(cwd.filePath(QStringLiteral(".env")), "SUPABASE_URL=http://cwd\nSUPABASE_ANON_KEY=k\n");
    writeFile(cwd.filePath(QStringLiteral("assets/env")), "SUPABASE_URL=http://cwd\nSUPABASE_ANON_KEY=k\n");
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(cwd.path()));
    const AppConfig config = AppConfig::load(root.path());
    // Restored before the checks, because a failing QVERIFY returns from the function at once and
    // would leave the process in the temporary directory.
    QDir::setCurrent(previous);
    QVERIFY(!config.isComplete());
    QCOMPARE(config.supabaseUrl(), QString());
}

void TstConfig::parseEnv_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("keys");
    // The commented line holds a valid pair, the second line has no equals sign and the third has
    // no name, so A alone remains.
    QTest::newRow("comments and junk lines skipped")
        << QByteArray("# SUPABASE_URL=http://commented\nnot a pair\n=value\nA=1\n") << QStringList{"A"};
    QTest::newRow("last of a repeated key wins") << QByteArray("A=1\nA=2\n") << QStringList{"A"};
}

void TstConfig::parseEnv() {
    QFETCH(QByteArray, text);
    QFETCH(QStringList, keys);
    const auto values = AppConfig::parseEnv(text);
    // Sorted so the comparison does not depend on the order in which the container returns its
    // keys.
    QStringList got = values.keys();
    got.sort();
    QCOMPARE(got, keys);
    // The key list looks the same whichever duplicate won, so the value is checked separately.
    if (text.contains("A=2"))
        QCOMPARE(values.value("A"), QStringLiteral("2"));
}

void TstConfig::urlProblem_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("usable");
    QTest::newRow("http with port") << "http://127.0.0.1:54321" << true;
    QTest::newRow("https hosted") << "https://abcd.supabase.co" << true;
    QTest::newRow("upper-case scheme") << "HTTPS://abcd.supabase.co" << true;
    QTest::newRow("no scheme") << "abcd.supabase.co" << false;
    // A URL parser can take "localhost" for the scheme here, so having some scheme is not enough;
    // it must be http or https.
    QTest::newRow("host and port, no scheme") << "localhost:54321" << false;
    QTest::newRow("other scheme") << "ftp://abcd.supabase.co" << false;
    QTest::newRow("relative path") << "/rest/v1" << false;
    // The scheme is accepted but there is no host.
    QTest::newRow("scheme only") << "http://" << false;
    QTest::newRow("spaces inside") << "http://exa mple.com" << false;
    QTest::newRow("not a url") << "not a url" << false;
    QTest::newRow("mismatched quotes kept") << "\"http://127.0.0.1:54321'" << false;
}

void TstConfig::urlProblem() {
    QFETCH(QString, url);
    QFETCH(bool, usable);
    // The key is filled in, so the address is the only thing left to complain about.
    const AppConfig config(url, QStringLiteral("key"));
    const QString problem = config.urlProblem();
    QCOMPARE(problem.isEmpty(), usable);
    // A present value is named as malformed, with the value as written.
    if (!usable)
        QVERIFY2(problem.startsWith(QLatin1String("SUPABASE_URL is malformed: ") + url), qPrintable(problem));
}

QTEST_GUILESS_MAIN(TstConfig)
#include "tst_config.moc"
