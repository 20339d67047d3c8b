/*
 * Turns catalog queries and changes into backend requests and parses the JSON answers into item
 * and folder models. List reads try a catalog procedure first and fall back to a plain query on
 * the items table, where variation figures are fetched separately and merged in. Reads that must
 * see every row ask for page after page until one comes back short. Single-row writes send an
 * object of column values and return the row the backend wrote, while moves, transfers and
 * cascading deletes are one procedure call each. The repository keeps only a client pointer, so
 * its calls share no other state.
 */
#include "data/items/items_repository.h"

#include "core/error_text.h"

#include "data/orgs/org_provider.h"

#include <QJsonArray>

#include <algorithm>

namespace corvane {

namespace {

// Only an absent optional becomes JSON null. An optional that holds an empty or null QString is
// sent as the string "", which the backend can tell apart from no value.
QJsonValue orNull(const std::optional<QString>& v) { return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null); }
// The amount travels as a double, which is exact for whole numbers up to 2^53
// (9,007,199,254,740,992); larger ones would be rounded.
QJsonValue orNull(const std::optional<qint64>& v) {
    return v ? QJsonValue(static_cast<double>(*v)) : QJsonValue(QJsonValue::Null);
}
// For model fields that mark absence with a null QString: isNull is tested, not isEmpty, so a text
// that was set to "" stays "" and does not become null.
QJsonValue textOrNull(const QString& v) { return v.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(v); }

// Gives one item per row in the order of the answer, which lets callers match rows and items by
// index. A value that is not an array yields an empty list, so callers that must tell the two
// apart check isArray first.
QList<InventoryItem> parseItems(const QJsonValue& rows) {
    QList<InventoryItem> out;
    const QJsonArray array = rows.toArray();
    out.reserve(array.size());
    for (const QJsonValue& row : array)
        out.append(InventoryItem::fromMap(row.toObject().toVariantMap()));
    return out;
}

QList<InventoryFolder> parseFolders(const QJsonValue& rows) {
    QList<InventoryFolder> out;
    for (const QJsonValue& row : rows.toArray())
        out.append(InventoryFolder::fromMap(row.toObject().toVariantMap()));
    return out;
}

// Rows per request when a read must see every row: a hosted project answers 1 000 at most.
constexpr int readPageRows = 1000;

InventoryItem itemOf(const QJsonValue& row) { return InventoryItem::fromMap(row.toObject().toVariantMap()); }
InventoryFolder folderOf(const QJsonValue& row) { return InventoryFolder::fromMap(row.toObject().toVariantMap()); }

}  // namespace

namespace {

// Gives the search text trimmed, or none when it is absent or only spaces. "  bolt " becomes
// "bolt", and "   " counts as no search, so the folder conditions stay in force on the table path.
std::optional<QString> searchOf(const ListItemsQuery& query) {
    if (query.search) {
        const QString trimmed = query.search->trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return std::nullopt;
}

// The catalog procedures' arguments: the group procedure takes exactly the list's, so an
// argument added here that it does not know fails it, and the page falls back to the list.
QJsonObject catalogArgs(const ListItemsQuery& q, const std::optional<QString>& search) {
    // exactSku, withVariations and deletedOnly are not among these arguments: only the table path
    // knows them, which is why an exact SKU lookup is combined with entireCatalog.
    QJsonObject args{{"p_org_id", q.organizationId},
                     {"p_folder_id", orNull(q.folderId)},
                     {"p_unfiled_only", q.unfiledOnly},
                     {"p_search", orNull(search)},
                     {"p_low_stock_only", q.lowStockOnly},
                     {"p_offset", q.offset},
                     {"p_limit", q.limit}};
    // Sent only when wanted, so a backend without the argument still answers the rest.
    if (q.subtree && q.folderId)
        args.insert(QStringLiteral("p_subtree"), true);
    return args;
}

}  // namespace

// Absent texts, amounts and deletion time are written as explicit nulls, so the 16 keys are
// present whatever the item holds. An item without tags gives an empty array, not null.
QJsonObject itemToMap(const InventoryItem& item) {
    QJsonArray tags;
    for (const QString& t : item.tags())
        tags.append(t);
    QJsonObject m;
    m.insert(QStringLiteral("id"), item.id());
    m.insert(QStringLiteral("organization_id"), item.organizationId());
    m.insert(QStringLiteral("folder_id"), textOrNull(item.folderId()));
    m.insert(QStringLiteral("parent_item_id"), textOrNull(item.parentItemId()));
    m.insert(QStringLiteral("name"), item.name());
    m.insert(QStringLiteral("description"), textOrNull(item.description()));
    m.insert(QStringLiteral("sku"), textOrNull(item.sku()));
    m.insert(QStringLiteral("tags"), tags);
    m.insert(QStringLiteral("price_cents"), orNull(item.priceCents()));
    m.insert(QStringLiteral("cost_cents"), orNull(item.costCents()));
    m.insert(QStringLiteral("currency"), item.currency());
    m.insert(QStringLiteral("source_of_purchase"), textOrNull(item.sourceOfPurchase()));
    m.insert(QStringLiteral("image_path"), textOrNull(item.imagePath()));
    m.insert(QStringLiteral("quantity"), item.quantity());
    m.insert(QStringLiteral("min_quantity"), item.minQuantity());
    // An invalid QDateTime stands for an item that is not deleted. A valid one is written in ISO
    // form with milliseconds, so the fraction of the second survives.
    m.insert(QStringLiteral("deleted_at"), item.deletedAt().isValid()
                                               ? QJsonValue(item.deletedAt().toString(Qt::ISODateWithMs))
                                               : QJsonValue(QJsonValue::Null));
    return m;
}

InventoryItem withVariationCount(const InventoryItem& item, int count) {
    InventoryItem counted = item;
    counted.setVariationCount(count);
    return counted;
}

// Escaping happens in two layers, and their order matters. escapeLike first treats the term for
// the LIKE pattern, then the loop escapes quotes and backslashes for the quoted value, including
// backslashes the first layer put in. For column name and term a"b the pattern is %a"b% and the
// result is name.ilike."%a\"b%".
QString containsCondition(const QString& column, const QString& term) {
    const QString pattern = QLatin1Char('%') + supa::Filter::escapeLike(term) + QLatin1Char('%');
    QString quoted = QStringLiteral("\"");
    for (const QChar c : pattern) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return column + QStringLiteral(".ilike.") + quoted;
}

// A failure on the table path reaches the caller; one on the procedure path does not. An empty
// page from the procedure is still an answer and is returned without asking the table.
QCoro::Task<QList<InventoryItem>> ItemsRepository::listItems(ListItemsQuery query) const {
    const std::optional<QString> search = searchOf(query);
    if (!query.entireCatalog) {
        // Any failure of the procedure path (missing, refused, odd shape) falls back to
        // the plain table query below.
        std::optional<QList<InventoryItem>> page;
        // The result is carried out in `page` because C++ forbids co_await inside a catch handler;
        // the fallback therefore has to run after the try block.
        try {
            page = co_await listThroughProcedure(query, search);
        } catch (...) {
        }
        if (page)
            co_return std::move(*page);
    }
    co_return co_await listThroughTable(query, search);
}

// An exact SKU lookup skips the group procedure, whose arguments cannot express it. Only a
// BackendError leads to the list path here; other exceptions reach the caller, as does a failure
// of the later count request.
QCoro::Task<QList<ListedItem>> ItemsRepository::listItemsWithVariations(ListItemsQuery query) const {
    const std::optional<QString> search = searchOf(query);
    if (!query.entireCatalog && !query.exactSku) {
        std::optional<QJsonValue> answer;
        const QJsonObject args = catalogArgs(query, search);
        try {
            answer = co_await backendOr(client_).rpc(QStringLiteral("list_catalog_groups"), args).execute();
        } catch (const supa::BackendError&) {
            // Missing (an older backend) or refused: the list path below says which.
        }
        if (answer && answer->isArray()) {
            QList<ListedItem> page;
            const QJsonArray rows = answer->toArray();
            page.reserve(rows.size());
            // Stays true only while each row carries both figures as numbers. One row lacking
            // either is enough to have the whole page counted again; an empty page needs no count.
            bool counted = true;
            for (const QJsonValue& row : rows) {
                const QJsonObject object = row.toObject();
                // Member by member: g++ 12 mishandles braced temporaries inside coroutines.
                ListedItem listed;
                listed.item = itemOf(row);
                counted = counted && object.value(QStringLiteral("variation_count")).isDouble()
                          && object.value(QStringLiteral("variation_quantity")).isDouble();
                // An empty array still sets `variations`, meaning they were read and there are
                // none. With no array the optional stays unset, which tells the caller they were
                // not read.
                if (object.value(QStringLiteral("variations")).isArray())
                    listed.variations = parseItems(object.value(QStringLiteral("variations")));
                page.append(std::move(listed));
            }
            if (!counted) {
                QList<InventoryItem> items;
                for (const ListedItem& l : std::as_const(page))
                    items.append(l.item);
                // withCounts keeps length and order, so items[i] belongs to page[i] below. Only
                // the item is replaced; variations already parsed into the page stay.
                items = co_await withCounts(std::move(items), query.organizationId);
                for (qsizetype i = 0; i < page.size(); ++i)
                    page[i].item = items[i];
            }
            co_return page;
        }
    }
    // The query can be moved here because the search text and the arguments were copied out of it
    // earlier. listItems works out the search again for itself.
    const QList<InventoryItem> items = co_await listItems(std::move(query));
    QList<ListedItem> page;
    page.reserve(items.size());
    for (const InventoryItem& item : items) {
        ListedItem listed;
        listed.item = item;
        page.append(std::move(listed));
    }
    co_return page;
}

// Takes its parameters by reference and uses them after a suspension, so the caller must keep both
// alive until the task ends. listItems does so by awaiting it while they sit in its own frame.
// Whatever is thrown here, the count request included, makes listItems turn to the table.
QCoro::Task<QList<InventoryItem>> ItemsRepository::listThroughProcedure(const ListItemsQuery& q,
                                                                        const std::optional<QString>& search) const {
    const QJsonObject args = catalogArgs(q, search);
    const QJsonValue result = co_await backendOr(client_).rpc(QStringLiteral("list_catalog_items"), args).execute();
    if (!result.isArray())
        throw std::runtime_error("list_catalog_items did not return a list");
    // The procedure counts each row's live variations itself: the page is complete in this
    // one round trip. Only an answer without the counts (an older procedure) asks for them.
    const QJsonArray rows = result.toArray();
    // A count that is null or text fails isDouble just like a missing one. all_of is true for no
    // rows, so an empty page returns without a second request.
    const bool counted = std::all_of(rows.begin(), rows.end(), [](const QJsonValue& row) {
        const QJsonObject o = row.toObject();
        return o.value(QStringLiteral("variation_count")).isDouble()
               && o.value(QStringLiteral("variation_quantity")).isDouble();
    });
    QList<InventoryItem> items = parseItems(result);
    if (counted)
        co_return items;
    co_return co_await withCounts(std::move(items), q.organizationId);
}

// Holds references across suspensions, so the caller's query and search must outlive the task. The
// conditions are added to one builder step by step and nothing is sent until execute. `subtree` is
// not read here: a folder gives only the items directly in it.
QCoro::Task<QList<InventoryItem>> ItemsRepository::listThroughTable(const ListItemsQuery& q,
                                                                    const std::optional<QString>& search) const {
    auto builder = backendOr(client_)
                       .from(QStringLiteral("items"))
                       .select()
                       .eq(QStringLiteral("organization_id"), q.organizationId);
    // deletedOnly counts only together with exactSku. Every other query leaves deleted rows out,
    // even if the flag is set.
    if (q.exactSku && q.deletedOnly)
        builder.notNull(QStringLiteral("deleted_at"));
    else
        builder.isNull(QStringLiteral("deleted_at"));
    // Keeps variations out of the page, since a row with a parent is a variation. Only an exact
    // SKU lookup that asks for them lets both kinds through.
    if (!(q.exactSku && q.withVariations))
        builder.isNull(QStringLiteral("parent_item_id"));
    // One kind of filter applies, in this order: exact SKU, search text, folder. A search
    // therefore spans the whole organization even when a folder is given, and entireCatalog
    // without a search drops the folder conditions too.
    if (q.exactSku) {
        // An ilike pattern without a percent sign must match the whole value, so this is equality
        // ignoring case. Escaping keeps an underscore in a SKU literal: A_1 finds a_1 but not AB1.
        builder.ilike(QStringLiteral("sku"), supa::Filter::escapeLike(*q.exactSku));
    } else if (search) {
        builder.or_({containsCondition(QStringLiteral("name"), *search),
                     containsCondition(QStringLiteral("sku"), *search)});
    } else if (!q.entireCatalog) {
        if (q.unfiledOnly)
            builder.isNull(QStringLiteral("folder_id"));
        else if (q.folderId)
            builder.eq(QStringLiteral("folder_id"), *q.folderId);
    }
    // Both ends of the range are inclusive, hence the minus one: offset 50 with limit 50 asks for
    // rows 50 to 99.
    builder.order(QStringLiteral("name"), supa::Order::Descending, supa::Nulls::Last)
        .range(q.offset, q.offset + q.limit - 1);
    QList<InventoryItem> parsed;
    {
        // The rows go before the next request: a large answer's document is let go at once.
        const QJsonValue rows = co_await builder.execute();
        parsed = parseItems(rows);
    }
    QList<InventoryItem> items = co_await withCounts(std::move(parsed), q.organizationId);
    // The filter runs once the figures are set, so isLowStock sees items with their variation
    // count and quantity filled in. With limit 50 and three low items on the page, three are
    // returned, so a short page here does not mean the list has ended.
    if (q.lowStockOnly) {
        // After paging: a page may hold fewer than `limit` items while later pages match.
        QList<InventoryItem> low;
        for (const InventoryItem& item : std::as_const(items)) {
            if (item.isLowStock())
                low.append(item);
        }
        items = std::move(low);
    }
    co_return items;
}

// Ends at the first page with fewer than pageRows rows: 2,500 rows take requests of 1,000, 1,000
// and 500, and exactly 1,000 rows take a second, empty one. pageRows must not exceed the most rows
// the backend answers, or a capped page would look like the last and the rest would be lost.
QCoro::Task<QJsonArray> ItemsRepository::readAllPages(supa::QueryBuilder builder, int pageRows) const {
    QJsonArray all;
    for (int from = 0;; from += pageRows) {
        // Each page starts from a fresh copy of the base query, so the range of one page never
        // carries over into the next.
        supa::QueryBuilder page = builder;
        page.range(from, from + pageRows - 1);
        const QJsonArray rows = (co_await page.execute()).toArray();
        for (const QJsonValue& row : rows)
            all.append(row);
        if (rows.size() < pageRows)
            break;
    }
    co_return all;
}

namespace {
// Ids per request: a list of 100 uuids keeps the address well under common limits.
constexpr int parentIdsPerRequest = 100;
}  // namespace

// Returns the same items in the same order, with count and quantity both overwritten. An empty
// list costs no request.
QCoro::Task<QList<InventoryItem>> ItemsRepository::withCounts(QList<InventoryItem> items,
                                                              QString organizationId) const {
    if (items.isEmpty())
        co_return items;
    QStringList ids;
    ids.reserve(items.size());
    for (const InventoryItem& item : std::as_const(items))
        ids.append(item.id());
    const QHash<QString, VariationFigures> figures = co_await variationFigures(organizationId, ids);
    for (InventoryItem& item : items) {
        // QHash::value gives a default VariationFigures for an id that is not in the hash, so an
        // item without live variations gets 0 and 0 and not a stale figure.
        const VariationFigures f = figures.value(item.id());
        item.setVariationCount(f.count);
        item.setVariationQuantity(f.quantity);
    }
    co_return items;
}

// Two loops: the outer one splits the parents into batches, the inner one reads all pages of a
// batch. The sums are made here from the rows. A parent without live variations has no entry in
// the result, and no parents means no request.
QCoro::Task<QHash<QString, VariationFigures>> ItemsRepository::variationFigures(QString organizationId,
                                                                               QStringList parentIds) const {
    QHash<QString, VariationFigures> figures;
    // A few dozen ids a request keep the address short.
    constexpr int idsPerRequest = 60;
    // 130 parents make three batches of 60, 60 and 10; mid shortens the last one by itself.
    for (qsizetype start = 0; start < parentIds.size(); start += idsPerRequest) {
        const QStringList chunk = parentIds.mid(start, idsPerRequest);
        // The order by id is unique, so rows keep their places between requests and none is
        // counted twice or skipped at a page border. A parent whose variations span two pages is
        // still summed correctly because `figures` outlives the loop.
        for (int from = 0;; from += readPageRows) {
            const QJsonValue rows = co_await backendOr(client_)
                                        .from(QStringLiteral("items"))
                                        .select(QStringLiteral("id,parent_item_id,quantity"))
                                        .eq(QStringLiteral("organization_id"), organizationId)
                                        .isNull(QStringLiteral("deleted_at"))
                                        .in(QStringLiteral("parent_item_id"), chunk)
                                        .order(QStringLiteral("id"))
                                        .range(from, from + readPageRows - 1)
                                        .execute();
            const QJsonArray array = rows.toArray();
            for (const QJsonValue& row : array) {
                const QJsonObject o = row.toObject();
                const QJsonValue parent = o.value(QStringLiteral("parent_item_id"));
                if (!parent.isString())
                    continue;
                // operator[] creates a zeroed entry the first time a parent is seen. Two rows of
                // one parent with quantities 3 and 4 leave count 2 and quantity 7.
                VariationFigures& f = figures[parent.toString()];
                ++f.count;
                f.quantity += o.value(QStringLiteral("quantity")).toInt();
            }
            if (array.size() < readPageRows)
                break;
        }
    }
    co_return figures;
}

// Sends the same filters as the list procedure but no offset or limit, so the number covers all
// pages. A filter added to catalogArgs has to be added here as well, or count and list would
// disagree.
QCoro::Task<std::optional<int>> ItemsRepository::countItems(ListItemsQuery q) const {
    std::optional<QString> search;
    if (q.search && !q.search->trimmed().isEmpty())
        search = q.search->trimmed();
    QJsonObject args{{"p_org_id", q.organizationId},
                     {"p_folder_id", orNull(q.folderId)},
                     {"p_unfiled_only", q.unfiledOnly},
                     {"p_search", orNull(search)},
                     {"p_low_stock_only", q.lowStockOnly}};
    if (q.subtree && q.folderId)
        args.insert(QStringLiteral("p_subtree"), true);
    std::optional<int> count;
    try {
        const QJsonValue result =
            co_await backendOr(client_).rpc(QStringLiteral("count_catalog_items"), args).execute();
        // Only a number counts as an answer. Null or another type leaves `count` unset, so the
        // caller can tell "not known" from zero.
        if (result.isDouble())
            count = result.toInt();
    } catch (...) {
        // A backend without the procedure: the caller shows what it has loaded.
    }
    co_return count;
}

// Counts for the whole organization by reading each live variation row, page by page, where
// variationFigures reads only those of given parents. Parents without live variations are absent
// from the hash.
QCoro::Task<QHash<QString, int>> ItemsRepository::variationCounts(QString organizationId) const {
    QHash<QString, int> counts;
    for (int from = 0;; from += readPageRows) {
        const QJsonValue rows = co_await backendOr(client_)
                                    .from(QStringLiteral("items"))
                                    .select(QStringLiteral("id,parent_item_id"))
                                    .eq(QStringLiteral("organization_id"), organizationId)
                                    .isNull(QStringLiteral("deleted_at"))
                                    .notNull(QStringLiteral("parent_item_id"))
                                    .order(QStringLiteral("id"))
                                    .range(from, from + readPageRows - 1)
                                    .execute();
        const QJsonArray array = rows.toArray();
        for (const QJsonValue& row : array) {
            const QJsonValue parent = row.toObject().value(QStringLiteral("parent_item_id"));
            if (parent.isString())
                ++counts[parent.toString()];
        }
        if (array.size() < readPageRows)
            break;
    }
    co_return counts;
}

// Parents go out in batches of 100, each read to its end by readAllPages: 250 parents make three
// batches. Within one parent the variations come in id order, not name order as in listVariations.
QCoro::Task<QHash<QString, QList<InventoryItem>>> ItemsRepository::listVariationsOf(QStringList parentItemIds) const {
    QHash<QString, QList<InventoryItem>> byParent;
    for (qsizetype start = 0; start < parentItemIds.size(); start += parentIdsPerRequest) {
        auto query = backendOr(client_)
                         .from(QStringLiteral("items"))
                         .select()
                         .in(QStringLiteral("parent_item_id"), parentItemIds.mid(start, parentIdsPerRequest))
                         .isNull(QStringLiteral("deleted_at"));
        // readAllPages relies on a unique order, and id gives it; without one, rows could repeat
        // or go missing between pages.
        query.order(QStringLiteral("id"));
        const QJsonArray rows = co_await readAllPages(query);
        for (const QJsonValue& row : rows) {
            InventoryItem v = itemOf(row);
            // Since C++17 the object expression is evaluated before the call's arguments, so the
            // parent id is read while `v` still holds its data.
            byParent[v.parentItemId()].append(std::move(v));
        }
    }
    co_return byParent;
}

// Sorted by name, with id as the second key: variations that share a name would otherwise have no
// fixed order, and a page border among them could repeat or drop one.
QCoro::Task<QList<InventoryItem>> ItemsRepository::listVariations(QString parentItemId) const {
    QList<InventoryItem> all;
    for (int from = 0;; from += readPageRows) {
        const QJsonValue rows = co_await backendOr(client_)
                                    .from(QStringLiteral("items"))
                                    .select()
                                    .eq(QStringLiteral("parent_item_id"), parentItemId)
                                    .isNull(QStringLiteral("deleted_at"))
                                    .order(QStringLiteral("name"), supa::Order::Descending, supa::Nulls::Last)
                                    .order(QStringLiteral("id"))
                                    .range(from, from + readPageRows - 1)
                                    .execute();
        const QList<InventoryItem> page = parseItems(rows);
        all += page;
        if (page.size() < readPageRows)
            break;
    }
    co_return all;
}

// A top-level item costs a second read, of its live variations, from which count and summed stock
// are worked out. A variation is returned straight after the first read, without those figures
// being set.
QCoro::Task<InventoryItem> ItemsRepository::getItem(QString itemId) const {
    const QJsonValue row =
        co_await backendOr(client_).from(QStringLiteral("items")).select().eq(QStringLiteral("id"), itemId).single().execute();
    InventoryItem item = itemOf(row);
    if (!item.parentItemId().isNull())
        co_return item;
    const QList<InventoryItem> variations = co_await listVariations(itemId);
    InventoryItem counted = withVariationCount(item, static_cast<int>(variations.size()));
    int sum = 0;
    for (const InventoryItem& v : variations)
        sum += v.quantity();
    counted.setVariationQuantity(sum);
    co_return counted;
}

// Stock starts at 0 whatever the caller wants, since NewItem has no quantity. Absent tags become
// an empty array and an absent minimum becomes 0; other absent values go out as null. The returned
// item is read from the inserted row, so it carries the id, which is not sent here.
QCoro::Task<InventoryItem> ItemsRepository::createItem(NewItem n) const {
    QJsonArray tags;
    for (const QString& t : n.tags.value_or(QStringList{}))
        tags.append(t);
    const QJsonObject row{{"organization_id", n.organizationId},
                          {"name", n.name},
                          {"description", orNull(n.description)},
                          {"sku", orNull(n.sku)},
                          {"tags", tags},
                          {"price_cents", orNull(n.priceCents)},
                          {"cost_cents", orNull(n.costCents)},
                          {"source_of_purchase", orNull(n.sourceOfPurchase)},
                          {"min_quantity", n.minQuantity.value_or(0)},
                          {"folder_id", orNull(n.folderId)},
                          {"parent_item_id", orNull(n.parentItemId)},
                          {"quantity", 0}};
    const QJsonValue result =
        co_await backendOr(client_).from(QStringLiteral("items")).insert(row).select().single().execute();
    co_return itemOf(result);
}

// Shared by the item and folder updates. Only the columns named in `values` are sent, and the
// answer is the row after the update, so callers can replace their copy without another read.
QCoro::Task<QJsonValue> ItemsRepository::updateRow(QString table, QJsonObject values, QString id) const {
    co_return co_await backendOr(client_).from(table).update(values).eq(QStringLiteral("id"), id).select().single().execute();
}

QCoro::Task<InventoryItem> ItemsRepository::updateItem(QJsonObject& changes, QString itemId) const {
    // The two keys disappear from the caller's own map, not just from what is sent. Other keys
    // pass through unchecked, so the caller answers for their names and types.
    changes.remove(QStringLiteral("quantity"));
    changes.remove(QStringLiteral("organization_id"));
    // Copied before the first suspension; from here on the caller's map is no longer used.
    const QJsonObject values = changes;
    const QJsonValue result = co_await updateRow(QStringLiteral("items"), values, itemId);
    co_return itemOf(result);
}

// With no path the column is set to null. Only the record changes: storing or removing the
// picture's file is left to the caller.
QCoro::Task<InventoryItem> ItemsRepository::setItemImagePath(std::optional<QString> path, QString itemId) const {
    const QJsonObject imagePath{{"image_path", orNull(path)}};
    const QJsonValue result = co_await updateRow(QStringLiteral("items"), imagePath, itemId);
    co_return itemOf(result);
}

// With no folder the procedure gets an explicit null. An answer that is not an object throws,
// because parsing it would produce an item with no data.
QCoro::Task<InventoryItem> ItemsRepository::moveItemToFolder(std::optional<QString> folderId, QString itemId) const {
    const QJsonObject args{{"p_item_id", itemId}, {"p_folder_id", orNull(folderId)}};
    const QJsonValue result =
        co_await backendOr(client_)
            .rpc(QStringLiteral("move_item_to_folder"), args)
            .execute();
    if (!result.isObject())
        throw std::runtime_error("move_item_to_folder did not return an item");
    co_return itemOf(result);
}

QCoro::Task<void> ItemsRepository::softDeleteItem(QString itemId) const {
    const QJsonObject args{{"p_item_id", itemId}};
    co_await backendOr(client_).rpc(QStringLiteral("soft_delete_item"), args).execute();
}

// The request id is passed on as it comes. For a repeat to be recognised, a caller that retries
// must send the same id again, not a new one. Absent SKU, price and cost are sent as null.
QCoro::Task<QJsonObject> ItemsRepository::moveStockToNewVariation(QString parentId, QString name, QString requestId,
                                                                  std::optional<QString> sku,
                                                                  std::optional<qint64> priceCents,
                                                                  std::optional<qint64> costCents) const {
    const QJsonObject args{{"p_parent_id", parentId},       {"p_name", name},
                           {"p_client_request_id", requestId}, {"p_sku", orNull(sku)},
                           {"p_price_cents", orNull(priceCents)}, {"p_cost_cents", orNull(costCents)}};
    const QJsonValue result =
        co_await backendOr(client_).rpc(QStringLiteral("move_stock_to_new_variation"), args).execute();
    if (!result.isObject())
        throw std::runtime_error("move_stock_to_new_variation did not return a result");
    co_return result.toObject();
}

// The answer is handed back as raw JSON. toObject turns anything that is not an object into an
// empty one, so an odd answer shows as missing keys, not as an exception.
QCoro::Task<QJsonObject> ItemsRepository::transferItemQuantity(QString itemId, int quantity,
                                                               std::optional<QString> targetFolderId,
                                                               QString targetOrganizationId) const {
    const QJsonObject args{{"p_item_id", itemId},
                                        {"p_target_org_id", targetOrganizationId},
                                        {"p_quantity", quantity},
                                        {"p_target_folder_id", orNull(targetFolderId)}};
    const QJsonValue result = co_await backendOr(client_)
                                  .rpc(QStringLiteral("transfer_item_quantity"),
                                       args)
                                  .execute();
    co_return result.toObject();
}

// Read to the end in pages like the variations. Folders sharing both sort_order and name are kept
// in a fixed order by id, the last key, which the paging needs.
QCoro::Task<QList<InventoryFolder>> ItemsRepository::listFolders(QString organizationId) const {
    QList<InventoryFolder> all;
    for (int from = 0;; from += readPageRows) {
        const QJsonValue rows = co_await backendOr(client_)
                                    .from(QStringLiteral("folders"))
                                    .select()
                                    .eq(QStringLiteral("organization_id"), organizationId)
                                    .order(QStringLiteral("sort_order"), supa::Order::Descending, supa::Nulls::Last)
                                    .order(QStringLiteral("name"), supa::Order::Descending, supa::Nulls::Last)
                                    .order(QStringLiteral("id"))
                                    .range(from, from + readPageRows - 1)
                                    .execute();
        const QList<InventoryFolder> page = parseFolders(rows);
        all += page;
        if (page.size() < readPageRows)
            break;
    }
    co_return all;
}

QCoro::Task<FolderStatistics> ItemsRepository::folderStatistics(QString organizationId) const {
    const QJsonObject args{{"p_org_id", organizationId}};
    const QJsonValue result =
        co_await backendOr(client_).rpc(QStringLiteral("folder_statistics"), args).execute();
    co_return FolderStatistics::fromJson(result);
}

// The name is trimmed as in renameFolder. Without a parent the column is left out of the row
// altogether, where moveFolder sends an explicit null.
QCoro::Task<InventoryFolder> ItemsRepository::createFolder(QString name, QString organizationId,
                                                           std::optional<QString> parentFolderId) const {
    QJsonObject row{{"organization_id", organizationId}, {"name", name.trimmed()}};
    if (parentFolderId)
        row.insert(QStringLiteral("parent_folder_id"), *parentFolderId);
    const QJsonValue result =
        co_await backendOr(client_).from(QStringLiteral("folders")).insert(row).select().single().execute();
    co_return folderOf(result);
}

QCoro::Task<InventoryFolder> ItemsRepository::renameFolder(QString folderId, QString name) const {
    const QJsonObject rename{{"name", name.trimmed()}};
    const QJsonValue result = co_await updateRow(QStringLiteral("folders"), rename, folderId);
    co_return folderOf(result);
}

// The null sent for no parent is what asks for the top level, so it must not be left out. An
// answer that is not an object throws and is not parsed into an empty folder.
QCoro::Task<InventoryFolder> ItemsRepository::moveFolder(QString folderId, std::optional<QString> parentFolderId) const {
    const QJsonObject args{{"p_folder_id", folderId}, {"p_parent_folder_id", orNull(parentFolderId)}};
    const QJsonValue result = co_await backendOr(client_).rpc(QStringLiteral("move_folder"), args).execute();
    if (!result.isObject())
        throw std::runtime_error("move_folder did not return a folder");
    co_return folderOf(result);
}

QCoro::Task<InventoryFolder> ItemsRepository::setFolderImagePath(QString folderId, std::optional<QString> path) const {
    const QJsonObject imagePath{{"image_path", orNull(path)}};
    const QJsonValue result = co_await updateRow(QStringLiteral("folders"), imagePath, folderId);
    co_return folderOf(result);
}

QCoro::Task<void> ItemsRepository::deleteFolderCascade(QString folderId) const {
    const QJsonObject args{{"p_folder_id", folderId}};
    co_await backendOr(client_).rpc(QStringLiteral("delete_folder_cascade"), args).execute();
}

// Catches every exception from the read, so awaiting it needs no try block. The local shared
// pointer keeps the repository alive across the suspension, and the container is used only before
// it.
QCoro::Task<FolderListing> listFoldersOrFailure(state::Container* container, QString organizationId) {
    FolderListing listing;
    try {
        auto repo = container->read(itemsRepositoryProvider);
        listing.folders = co_await repo->listFoldersForOrg(organizationId);
    } catch (...) {
        // An empty `failure` means success, even with no folders in the list. A failure without
        // text must therefore be given some, or a picker would take it for an inventory that has
        // no folders.
        listing.failure = corvane::failureSentence(std::current_exception());
        if (listing.failure.isEmpty())
            listing.failure = QStringLiteral("Unknown error");
    }
    co_return listing;
}

}  // namespace corvane
