// A job's material exports against their limits.
//   bench_job_export [lines=5000] [runs=3]
// CSV: the materials CSV of a job with `lines` lines as the export makes it (the paged read
// through the repository, the rows parsed, the text built, encoded and written to a file),
// against the bare paged read of the same rows (the same requests, the JSON left unparsed).
// Goal: within 1.5x. PDF: the job's PDF from its lines, against drawing the same rows as
// plain text lines on a bare QPdfWriter. Goal: within 3x.
#include "bench_app.h"
#include "bench_stack.h"

#include "core/services/file_dialogs.h"
#include "core/supabase_client.h"
#include "features/jobs/job_export.h"
#include "data/jobs/jobs_repository.h"
#include "wait.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <cstdio>
#include <stdexcept>
#include <vector>

using namespace corvane;

namespace {

// Rows are inserted for one job on a fresh local stack, and each run then takes four timings in
// milliseconds: the bare read, the CSV export, the plain PDF and the job's PDF. The job id and
// user id obtained during setup go into each inserted row. The lines read for the CSV are reused
// by both PDF timings, which therefore contain no requests. An exception during setup or measuring
// still leads to the client reset and the stack shutdown at the end.
double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// The repository's requests, without parsing a row.
QCoro::Task<qsizetype> barePagedRead(supa::Client& client, QString jobId) {
    // Taking the page size from the repository keeps the number of requests equal on both sides of
    // the comparison.
    const int size = JobsRepository::materialsPageSize;
    qsizetype bytes = 0;
    for (int from = 0;; from += size) {
        // The id breaks ties between rows with the same created_at. Without a total order, a row
        // could show up on two pages or on none. The range includes both ends, hence the minus
        // one.
        const QJsonValue rows = co_await client.from(QStringLiteral("job_material_lines"))
                                    .select()
                                    .eq(QStringLiteral("job_id"), jobId)
                                    .order(QStringLiteral("created_at"), supa::Order::Descending, supa::Nulls::Last)
                                    .order(QStringLiteral("id"), supa::Order::Descending)
                                    .range(from, from + size - 1)
                                    .execute();
        const qsizetype n = rows.toArray().size();
        // This adds up rows, not bytes, and the caller compares the total with the number of
        // inserted lines.
        bytes += n;
        // A page that is not full is the last one. When the row count is an exact multiple of the
        // page size, one more request returns an empty page and ends the loop.
        if (n < size)
            break;
    }
    co_return bytes;
}

// The same rows as one text line each on a plain writer, 60 lines a page.
QByteArray plainPdf(const QList<JobMaterialLine>& lines) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // At 72 dots per inch one unit is one point, so a Letter page measures 612 by 792 units. The
    // page setup has to precede the painter, which begins the first page with it.
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&writer);
    QFont font;
    font.setPointSizeF(8);
    p.setFont(font);
    qreal y = 40;
    for (const JobMaterialLine& l : lines) {
        // Baselines run from 40 to 748 in steps of 12, which makes 60 rows. The next one would be
        // at 760, so it moves to a new page.
        if (y > 752) {
            writer.newPage();
            y = 40;
        }
        const QString text = QStringLiteral("%1  %2  %3  %4  %5  %6")
                                 .arg(l.isAdhoc() ? QStringLiteral("Field") : QStringLiteral("Inv"), l.itemName(),
                                      l.itemSku(), QString::number(l.quantity()),
                                      l.unitPriceCents() ? csvMoney(*l.unitPriceCents()) : QString(), l.note());
        p.drawText(QPointF(40, y), text);
        y += 12;
    }
    // Ending the painter completes the PDF in the buffer, so this must happen before the bytes are
    // returned.
    p.end();
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;

    bench::Stack stack;
    try {
        stack = bench::startStack();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    int rc = 0;
    try {
        supa::ClientOptions o;
        o.persistSession = false;
        initializeSupabase(QString::fromStdString(stack.url), QString::fromStdString(stack.anon), o);
        supa::Client& client = supabase();
        const QString orgId = test::wait(bench::newInventory(client, QStringLiteral("jobs"), QStringLiteral("Bench")));
        // A session must exist by now; its user id becomes created_by in the rows below.
        const QString userId = client.auth().currentSession()->user.id;
        const JobsRepository repo;
        const Job job = test::wait(repo.createJob(orgId, QStringLiteral("Bench job"), QStringLiteral("Smith, Ann"),
                                                  QStringLiteral("12 Oak St"), QStringLiteral("Notes"), std::nullopt,
                                                  std::nullopt));
        for (int done = 0; done < count;) {
            QJsonArray rows;
            // Both loops advance the same counter, so 2500 lines go out as batches of 1000, 1000
            // and 500.
            for (int i = 0; i < 1000 && done < count; ++i, ++done) {
                QJsonObject row{{"job_id", job.id()},
                                {"organization_id", orgId},
                                {"item_name", QStringLiteral("Part %1, \"grade\" A").arg(done)},
                                {"item_sku", QStringLiteral("SKU-%1").arg(done)},
                                {"quantity", 1 + done % 7},
                                {"source", done % 3 == 0 ? "adhoc" : "inventory"},
                                {"note", QStringLiteral("Line %1 \u2192 truck").arg(done)},
                                {"created_by", userId}};
                if (done % 4 != 0)
                    row.insert("unit_price_cents", 100 + done);
                rows.append(row);
            }
            test::wait(client.from(QStringLiteral("job_material_lines")).insert(rows).execute());
        }

        QTemporaryDir dir;
        const QString path = dir.filePath("materials.csv");
        std::vector<double> bare, csv, plain, pdf;
        QList<JobMaterialLine> lines;
        for (int run = 0; run < runs; ++run) {
            QElapsedTimer t;
            t.start();
            const qsizetype read = test::wait(barePagedRead(client, job.id()));
            bare.push_back(msSince(t));
            // A short read would make the baseline look faster than it is, so a wrong count ends
            // the benchmark instead of giving a ratio.
            if (read != count)
                throw std::runtime_error("the bare read missed rows");

            t.restart();
            // The list is declared outside the loop body's timings because the PDF steps below
            // draw these same lines.
            lines = test::wait(repo.listMaterials(job.id()));
            const QByteArray bytes = buildJobMaterialsCsv(job, lines).toUtf8();
            writeWholeFile(path, bytes);
            csv.push_back(msSince(t));
            if (lines.size() != count)
                throw std::runtime_error("the export missed rows");

            t.restart();
            const QByteArray base = plainPdf(lines);
            plain.push_back(msSince(t));
            t.restart();
            const QByteArray doc = buildJobMaterialsPdf(job, lines, QDateTime::currentDateTime());
            pdf.push_back(msSince(t));
            // Checked after both clocks have been read, so the test adds nothing to either time.
            if (base.isEmpty() || doc.isEmpty())
                throw std::runtime_error("no PDF");
        }
        const double b = bench::median(bare), c = bench::median(csv), pl = bench::median(plain), pd = bench::median(pdf);
        std::printf("job materials, %d lines, median of %d runs\n", count, runs);
        std::printf("  bare paged read            %8.1f ms\n", b);
        std::printf("  materials CSV (read+write) %8.1f ms   ratio %.2fx (goal <= 1.5x)\n", c, c / b);
        std::printf("  plain text lines PDF       %8.1f ms\n", pl);
        std::printf("  job materials PDF          %8.1f ms   ratio %.2fx (goal <= 3x)\n", pd, pd / pl);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench failed: %s\n", e.what());
        // Only the exit code is set here, so control still reaches the cleanup below and the stack
        // does not stay up.
        rc = 1;
    }
    resetSupabase();
    bench::stopStack();
    return rc;
}
