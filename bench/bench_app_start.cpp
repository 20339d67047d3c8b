// Start-up time and memory of the application against an empty Material window started the
// same way. Starts its own stack, seeds an inventory of 2 000 items in 60 folders, keeps a
// sign-in for it where the application looks, then starts both programs `runs` times in
// turn and times each to its first frame (the signed-in inventory page for the application),
// and reads the resident memory once the sidebar holds the 2 000 items.
//   bench_app_start [runs=5]
// For looking into the figures: CORVANE_WRAP="tool args" starts the application under a tool
// (heaptrack, valgrind), and CORVANE_ERR=file collects both programs' error output (else
// dropped).
#include "bench_app.h"
#include "bench_stack.h"

#include "data/orgs/org_provider.h"
#include "wait.h"

#include <supa/client.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace corvane;

namespace {

struct Run {
    double firstFrameMs = -1;
    long residentKiB = -1;
    long privateKiB = -1;  // heaps, stacks, buffers
    long filesKiB = -1;    // the program's, libraries' and fonts' pages
};

// Works in the order the references need: the inventory, then the folders that carry its id, then
// the items that carry a folder's id. Returns the inventory's id.
QCoro::Task<QString> seed(supa::Client& c) {
    const QString tag = QStringLiteral("start");
    const QString name = QStringLiteral("Bench start");
    const QString orgId = co_await bench::newInventory(c, tag, name);
    QJsonArray folders;
    for (int f = 0; f < 60; ++f)
        folders.append(QJsonObject{{"organization_id", orgId}, {"name", QStringLiteral("Folder %1").arg(f, 2, 10, QLatin1Char('0'))}});
    // The ids are made by the server, so they are asked back for use in the item rows.
    const QJsonValue made = co_await c.from(QStringLiteral("folders")).insert(folders).select(QStringLiteral("id")).execute();
    QStringList folderIds;
    for (const QJsonValue& row : made.toArray())
        folderIds << row.toObject().value(QStringLiteral("id")).toString();
    // Four requests of 500 rows each. Items go round the folders by remainder: with 60 folders,
    // item 125 goes to the id at position 5, and the first 20 folders get 34 items while the
    // others get 33.
    for (int start = 0; start < 2000; start += 500) {
        QJsonArray rows;
        for (int i = start; i < start + 500; ++i)
            rows.append(QJsonObject{{"organization_id", orgId},
                                    {"name", QStringLiteral("Item %1").arg(i, 4, 10, QLatin1Char('0'))},
                                    {"sku", QStringLiteral("SKU-%1").arg(i, 4, 10, QLatin1Char('0'))},
                                    {"folder_id", folderIds[i % folderIds.size()]}});
        co_await c.from(QStringLiteral("items")).insert(rows).execute();
    }
    co_return orgId;
}

Run startOnce(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    // Never left in an unread pipe, where a talkative child would block once it fills.
    p.setStandardErrorFile(qEnvironmentVariable("CORVANE_ERR", QStringLiteral("/dev/null")), QIODevice::Append);
    QElapsedTimer clock;
    clock.start();
    p.start(program, args);
    Run run;
    QByteArray out;
    while (p.state() != QProcess::NotRunning || p.bytesAvailable() > 0) {
        p.waitForReadyRead(100);
        out += p.readAllStandardOutput();
        if (run.firstFrameMs < 0 && out.contains("frame\n"))
            run.firstFrameMs = double(clock.nsecsElapsed()) / 1e6;
        const qsizetype at = out.indexOf("sidebar ");
        if (at >= 0 && out.indexOf('\n', at) > at) {
            const QList<QByteArray> kib = out.mid(at + 8, out.indexOf('\n', at) - at - 8).trimmed().split(' ');
            run.residentKiB = kib.value(0).toLong();
            run.privateKiB = kib.size() > 1 ? kib.value(1).toLong() : -1;
            run.filesKiB = kib.size() > 2 ? kib.value(2).toLong() : -1;
            break;
        }
        if (clock.elapsed() > 60000)
            break;
    }
    p.waitForFinished(5000);
    if (p.state() != QProcess::NotRunning)
        p.kill();
    p.waitForFinished();
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const bench::Stack stack = bench::startStack();
    int status = 0;
    try {
        QTemporaryDir home;
        const QString data = home.filePath(QStringLiteral("data"));
        const QString config = home.filePath(QStringLiteral("config"));
        const QString runtime = home.filePath(QStringLiteral("run"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        // The sign-in kept where the application looks for it, and the inventory selected.
        supa::ClientOptions o;
        o.sessionDir = QDir(data).filePath(QStringLiteral("corvane"));
        supa::Client client(QUrl(QString::fromStdString(stack.url)), QString::fromStdString(stack.anon), o);
        const QString orgId = test::wait(seed(client));
        {
            QSettings prefs(QDir(config).filePath(QStringLiteral("corvane/preferences.ini")), QSettings::IniFormat);
            prefs.setValue(QString::fromLatin1(SelectedOrgNotifier::preferenceKey), orgId);
        }
        QDir().mkpath(home.filePath(QStringLiteral("assets")));
        QFile env(home.filePath(QStringLiteral("assets/env")));
        if (!env.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write the env file");
        env.write(QStringLiteral("SUPABASE_URL=%1\nSUPABASE_ANON_KEY=%2\n")
                      .arg(QString::fromStdString(stack.url), QString::fromStdString(stack.anon))
                      .toUtf8());
        env.close();

        QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
        pe.insert(QStringLiteral("XDG_DATA_HOME"), data);
        pe.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        pe.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        if (!pe.contains(QStringLiteral("DISPLAY")) && !pe.contains(QStringLiteral("QT_QPA_PLATFORM")))
            pe.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

        const QStringList appArgs{QStringLiteral("--asset-root"), home.path(), QStringLiteral("--report-startup")};
        std::vector<double> appMs, emptyMs, appKiB, emptyKiB, appPrivate, emptyPrivate, appFiles, emptyFiles;
        // The application's command line, under the wrapping tool when one is given.
        QStringList appCommand = qEnvironmentVariable("CORVANE_WRAP").split(QLatin1Char(' '), Qt::SkipEmptyParts);
        appCommand << QStringLiteral(CORVANE_APP_BINARY) << appArgs;
        const QString appProgram = appCommand.takeFirst();
        for (int i = 0; i < runs + 1; ++i) {
            const Run a = startOnce(appProgram, appCommand, pe);
            const Run e = startOnce(QStringLiteral(CORVANE_EMPTY_WINDOW_BINARY), {}, pe);
            if (a.firstFrameMs < 0 || a.residentKiB < 0 || e.firstFrameMs < 0 || e.residentKiB < 0)
                throw std::runtime_error("a start did not report its first frame and memory");
            if (i == 0)
                continue;  // warm-up: caches, shader and font files
            appMs.push_back(a.firstFrameMs);
            emptyMs.push_back(e.firstFrameMs);
            appKiB.push_back(double(a.residentKiB));
            emptyKiB.push_back(double(e.residentKiB));
            appPrivate.push_back(double(a.privateKiB));
            emptyPrivate.push_back(double(e.privateKiB));
            appFiles.push_back(double(a.filesKiB));
            emptyFiles.push_back(double(e.filesKiB));
        }
        const double am = bench::median(appMs), em = bench::median(emptyMs), ak = bench::median(appKiB), ek = bench::median(emptyKiB);
        std::printf("first frame: application %.0f ms, empty window %.0f ms, ratio %.2fx (target <= 2x)\n", am, em, am / em);
        std::printf("resident memory with 2000 items in the sidebar: application %.1f MiB, empty window %.1f MiB, "
                    "ratio %.2fx (target <= 1.5x)\n",
                    ak / 1024, ek / 1024, ak / ek);
        // Where the difference lies: private pages (heaps, stacks) or pages of mapped files
        // (the program, the libraries it loads, fonts).
        std::printf("  of which private (heaps, stacks): application %.1f MiB, empty window %.1f MiB; "
                    "mapped files (program, libraries, fonts): application %.1f MiB, empty window %.1f MiB\n",
                    bench::median(appPrivate) / 1024, bench::median(emptyPrivate) / 1024, bench::median(appFiles) / 1024,
                    bench::median(emptyFiles) / 1024);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_app_start: %s\n", e.what());
        status = 1;
    }
    bench::stopStack();
    return status;
}
