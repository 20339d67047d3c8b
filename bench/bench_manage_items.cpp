// The client's share of one keystroke in Manage items: the backend filters and pages, and the
// screen turns a page of 100 rows (folder paths in the subtitles) into its model. Timed
// against reading the same page's answer (JSON text to records), the work every answer costs
// anyway, in the same run. Target: at most 1.5x.

#include "features/items/manage_items_screen.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace corvane;

namespace {

// Ten pages of made-up items are prepared before any timing, each kept both as records and as JSON
// text. Then 200 rounds cycle through them: the model shows a page's records, and the same page's
// text is parsed back into records. Both medians thus rest on the same rows, and neither includes
// network or backend time. The median sorts its own copy and needs a non-empty list; for 200
// values it takes index 100, the upper of the two middle ones.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    static const char* const words[] = {"Hex", "Bolt", "Nut", "Washer", "Anchor", "Paint", "Brush", "Tape",
                                        "Cable", "Drill", "Bit", "Saw", "Blade", "Glue", "Hinge", "Screw"};
    QRandomGenerator rng(7);
    QList<InventoryFolder> folders;
    // The ids f0 to f19 must cover the i % 20 used for the items below, so that each item's folder
    // is in the list: row 23 lies in f3.
    for (int f = 0; f < 20; ++f)
        folders << InventoryFolder::fromMap({{"id", QStringLiteral("f%1").arg(f)}, {"organization_id", "o"},
                                             {"name", QStringLiteral("Folder %1").arg(f)}});
    // With ten pages, consecutive rounds never show the same one; round 10 comes back to page 0.
    std::vector<QList<InventoryItem>> pages(10);
    for (auto& page : pages) {
        for (int i = 0; i < manageItemsPageSize; ++i) {
            // The upper bounds are exclusive, so M runs from 2 to 19 and the length from 10 to 99,
            // as in "Hex Bolt M8 x 45".
            const QString name = QStringLiteral("%1 %2 M%3 x %4")
                                     .arg(QLatin1String(words[rng.bounded(16)]), QLatin1String(words[rng.bounded(16)]))
                                     .arg(rng.bounded(2, 20))
                                     .arg(rng.bounded(10, 100));
            page << InventoryItem::fromMap({{"id", QStringLiteral("i%1").arg(rng.generate())},
                                            {"organization_id", "o"},
                                            {"name", name},
                                            {"sku", QStringLiteral("SKU-%1").arg(i)},
                                            {"folder_id", QStringLiteral("f%1").arg(i % 20)},
                                            {"quantity", int(rng.bounded(100))}});
        }
    }
    // Each page as the backend answers it.
    std::vector<QByteArray> answers;
    // Answers are stored in page order, because the timed loop picks a page and its text with the
    // same index.
    for (const auto& page : pages) {
        QJsonArray rows;
        for (const InventoryItem& item : page)
            rows.append(QJsonObject{{"id", item.id()},           {"organization_id", "o"},
                                    {"name", item.name()},       {"sku", item.sku()},
                                    {"folder_id", item.folderId()}, {"quantity", item.quantity()},
                                    {"min_quantity", 0},         {"tags", QJsonArray()},
                                    {"currency", "USD"},         {"variation_count", 0}});
        answers.push_back(QJsonDocument(rows).toJson(QJsonDocument::Compact));
    }
    ManageItemsModel model;
    std::vector<double> keystrokeUs;
    std::vector<double> readUs;
    size_t sink = 0;
    for (int round = 0; round < 200; ++round) {
        const QList<InventoryItem>& page = pages[round % pages.size()];
        QElapsedTimer t;
        t.start();
        // One model serves all rounds, so from the second round on it already holds a page when
        // the next arrives.
        model.show(page, folders);
        keystrokeUs.push_back(t.nsecsElapsed() / 1e3);

        t.restart();
        // The list starts empty inside the timed part, so its growth is counted, while freeing it
        // happens after the clock is read.
        QList<InventoryItem> read;
        for (const QJsonValue& row : QJsonDocument::fromJson(answers[round % answers.size()]).array())
            read.append(InventoryItem::fromMap(row.toObject().toVariantMap()));
        readUs.push_back(t.nsecsElapsed() / 1e3);
        // The total is printed at the end, which gives the parsed lists a visible use. With 100
        // rows a page it reaches 20000.
        sink += read.size();
    }
    const double a = median(keystrokeUs);
    const double b = median(readUs);
    std::printf("one page of %d rows into the model: median %.1f us\n", manageItemsPageSize, a);
    std::printf("reading the same page's answer: median %.1f us (%zu rows read)\n", b, sink);
    std::printf("ratio: %.2fx (target <= 1.5x)\n", a / b);
    return 0;
}
