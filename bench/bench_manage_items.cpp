// One keystroke in Manage items over 2 000 items (the query lowered, the list filtered in
// its sorted order, the rows model replaced) against one std::sort of the 2 000 pre-lowered
// names, in the same run. Target: at most 2x.

#include "features/items/manage_items_screen.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace corvane;

namespace {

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
    QList<InventoryItem> items;
    QList<InventoryFolder> folders;
    for (int f = 0; f < 20; ++f)
        folders << InventoryFolder::fromMap({{"id", QStringLiteral("f%1").arg(f)}, {"organization_id", "o"},
                                             {"name", QStringLiteral("Folder %1").arg(f)}});
    for (int i = 0; i < manageItemsListCap; ++i) {
        const QString name = QStringLiteral("%1 %2 M%3 x %4")
                                 .arg(QLatin1String(words[rng.bounded(16)]), QLatin1String(words[rng.bounded(16)]))
                                 .arg(rng.bounded(2, 20))
                                 .arg(rng.bounded(10, 100));
        items << InventoryItem::fromMap({{"id", QStringLiteral("i%1").arg(i)},
                                         {"organization_id", "o"},
                                         {"name", name},
                                         {"sku", QStringLiteral("SKU-%1").arg(i)},
                                         {"folder_id", QStringLiteral("f%1").arg(i % 20)},
                                         {"quantity", int(rng.bounded(100))}});
    }
    const ManageItemsIndex index(items, folders);
    ManageItemsModel model;
    std::vector<QString> lowered;
    for (const InventoryItem& item : items)
        lowered.push_back(item.name().toLower());

    const QStringList keystrokes{"b", "bo", "bol", "bolt", "bolt ", "m6", "SKU-1", "x", "washer", "zz"};
    std::vector<double> keystrokeUs;
    std::vector<double> sortUs;
    size_t kept = 0;
    for (int round = 0; round < 200; ++round) {
        const QString& typed = keystrokes[round % keystrokes.size()];
        QElapsedTimer t;
        t.start();
        std::vector<int> rows = index.filter(typed);
        kept += rows.size();
        model.show(&index, std::move(rows));
        keystrokeUs.push_back(t.nsecsElapsed() / 1e3);

        std::vector<QString> names = lowered;
        t.restart();
        std::sort(names.begin(), names.end());
        sortUs.push_back(t.nsecsElapsed() / 1e3);
    }
    const double a = median(keystrokeUs);
    const double b = median(sortUs);
    std::printf("one keystroke (filter + rows) over %d items: median %.1f us (%zu rows kept in all)\n",
                manageItemsListCap, a, kept);
    std::printf("std::sort of %d pre-lowered names: median %.1f us\n", manageItemsListCap, b);
    std::printf("ratio: %.2fx (target <= 2x)\n", a / b);
    return 0;
}
