/*
 * Sends stock changes and history queries to the backend and turns the JSON replies into model
 * values. Apart from listHistory, which reads the events table directly, a method packs its
 * arguments under "p_" names, awaits one procedure call and checks the reply's shape before
 * mapping it; a wrong shape throws std::runtime_error, and nothing here catches that or an error
 * from the call itself. No state is kept between calls, so a retry is tied to its first attempt by
 * the request id alone.
 */
#include "data/stock/stock_repository.h"

#include "data/orgs/org_provider.h"
#include "shared/models/field_reader.h"

#include <QJsonArray>
#include <QUuid>

namespace corvane {

// A fresh id made here is not handed out on failure, so a caller that may have to retry after an
// error must pass its own.
QCoro::Task<QuantityEvent> StockRepository::adjustQuantity(int delta, QString itemId,
                                                           std::optional<QString> note,
                                                           std::optional<QString> requestId) const {
    // No conditional expressions or braced lists of temporaries here: g++ 12 destroys such
    // temporaries twice inside a coroutine.
    QString request = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // An empty id is treated like a missing one and leaves the fresh id in place.
    if (requestId && !requestId->isEmpty())
        request = *requestId;
    QJsonObject args;
    args.insert(QStringLiteral("p_item_id"), itemId);
    args.insert(QStringLiteral("p_delta"), delta);
    args.insert(QStringLiteral("p_client_request_id"), request);
    // The key goes in as null and insert() replaces that value when there is a note, so p_note is
    // present either way. A note that is set but empty goes out as an empty string, not as null.
    args.insert(QStringLiteral("p_note"), QJsonValue(QJsonValue::Null));
    if (note)
        args.insert(QStringLiteral("p_note"), *note);
    const QJsonValue result = co_await backendOr(client_).rpc(QStringLiteral("adjust_item_quantity"), args).execute();
    if (!result.isObject())
        throw std::runtime_error("adjust_item_quantity did not return an event");
    co_return QuantityEvent::fromMap(result.toObject().toVariantMap());
}

// The quantity is a count of units to take out, not a signed change as in adjustQuantity. The
// request id is sent as given: no fresh one is made here when it is empty.
QCoro::Task<QuantityEvent> StockRepository::removeForJob(int quantity, QString itemId, QString jobId,
                                                         QString requestId, std::optional<QString> note,
                                                         std::optional<QString> jobNote) const {
    QJsonObject args;
    args.insert(QStringLiteral("p_item_id"), itemId);
    args.insert(QStringLiteral("p_quantity"), quantity);
    args.insert(QStringLiteral("p_job_id"), jobId);
    args.insert(QStringLiteral("p_client_request_id"), requestId);
    args.insert(QStringLiteral("p_note"), QJsonValue(QJsonValue::Null));
    if (note)
        args.insert(QStringLiteral("p_note"), *note);
    args.insert(QStringLiteral("p_job_note"), QJsonValue(QJsonValue::Null));
    if (jobNote)
        args.insert(QStringLiteral("p_job_note"), *jobNote);
    const QJsonValue result = co_await backendOr(client_).rpc(QStringLiteral("remove_stock_for_job"), args).execute();
    // The event sits one level down in this reply. toObject() on anything but an object gives an
    // empty one, so the check below catches both a wrong reply and a reply without an event.
    const QJsonValue event = result.toObject().value(QStringLiteral("event"));
    if (!event.isObject())
        throw std::runtime_error("remove_stock_for_job did not return an event");
    co_return QuantityEvent::fromMap(event.toObject().toVariantMap());
}

QCoro::Task<QList<QuantityEvent>> StockRepository::listHistory(QString itemId) const {
    // Reads the newest 50 events and takes no offset, so older ones cannot be reached through this
    // method. Nulls last keeps rows without a time from heading the descending order.
    const QJsonValue rows = co_await backendOr(client_)
                                .from(QStringLiteral("quantity_events"))
                                .select()
                                .eq(QStringLiteral("item_id"), itemId)
                                .order(QStringLiteral("created_at"), supa::Order::Descending, supa::Nulls::Last)
                                .limit(historyPageSize)
                                .execute();
    QList<QuantityEvent> out;
    // A reply that is no array gives an empty list here, not an exception as in listOrgHistory.
    for (const QJsonValue& row : rows.toArray())
        out.append(QuantityEvent::fromMap(row.toObject().toVariantMap()));
    co_return out;
}

QCoro::Task<QList<QuantityEvent>> StockRepository::listOrgHistory(int offset, QString organizationId) const {
    const QJsonObject args1{{"p_org_id", organizationId}, {"p_offset", offset}, {"p_limit", historyPageSize}};
    const QJsonValue result =
        co_await backendOr(client_)
            .rpc(QStringLiteral("list_org_quantity_history"),
                 args1)
            .execute();
    if (!result.isArray())
        throw std::runtime_error("list_org_quantity_history did not return a list");
    QList<QuantityEvent> out;
    for (const QJsonValue& row : result.toArray()) {
        QVariantMap map = row.toObject().toVariantMap();
        // Stamps the event with the inventory that was asked for, replacing any value the row has
        // under that key.
        map.insert(QStringLiteral("organization_id"), organizationId);
        out.append(QuantityEvent::fromMap(map));
    }
    co_return out;
}

QCoro::Task<HistoryPage> StockRepository::searchOrgHistory(QString organizationId, HistoryFilter filter,
                                                           int offset, int limit) const {
    QJsonObject args;
    args.insert(QStringLiteral("p_org_id"), organizationId);
    args.insert(QStringLiteral("p_offset"), offset);
    args.insert(QStringLiteral("p_limit"), limit);
    // Empty filter fields are left out of the call altogether, not sent as null. The item text is
    // trimmed first, so " bolt " searches for "bolt" and blanks alone do not narrow, in agreement
    // with HistoryFilter::isEmpty().
    const QString item = filter.item.trimmed();
    if (!item.isEmpty())
        args.insert(QStringLiteral("p_item"), item);
    if (!filter.userId.isEmpty())
        args.insert(QStringLiteral("p_user_id"), filter.userId);
    // Sent in UTC because Qt writes a local time without its offset: 14:30 at UTC+2 goes out as
    // 12:30:00.000Z.
    if (filter.from.isValid())
        args.insert(QStringLiteral("p_from"), filter.from.toUTC().toString(Qt::ISODateWithMs));
    if (filter.to.isValid())
        args.insert(QStringLiteral("p_to"), filter.to.toUTC().toString(Qt::ISODateWithMs));
    if (!filter.direction.isEmpty())
        args.insert(QStringLiteral("p_direction"), filter.direction);
    if (!filter.noteKind.isEmpty())
        args.insert(QStringLiteral("p_note_kind"), filter.noteKind);
    const QJsonValue result =
        co_await backendOr(client_).rpc(QStringLiteral("search_org_quantity_history"), args).execute();
    const QJsonObject object = result.toObject();
    // An empty "rows" array is a valid page; a missing one is an error.
    if (!result.isObject() || !object.value(QStringLiteral("rows")).isArray())
        throw std::runtime_error("search_org_quantity_history did not return a page");
    HistoryPage page;
    page.total = object.value(QStringLiteral("total")).toInt();
    for (const QJsonValue& row : object.value(QStringLiteral("rows")).toArray()) {
        const QJsonObject fields = row.toObject();
        QVariantMap map = fields.toVariantMap();
        map.insert(QStringLiteral("organization_id"), organizationId);
        const QuantityEvent event = QuantityEvent::fromMap(map);
        page.events.append(event);
        const QString undoneAt = fields.value(QStringLiteral("undone_at")).toString();
        // The undo details are kept beside the event under its id. A null or missing time reads as
        // an empty string and adds no entry, so a lookup that finds nothing means the row reported
        // no undo.
        if (!undoneAt.isEmpty()) {
            UndoneBy by;
            by.at = parseIsoDateTime(undoneAt);
            by.name = fields.value(QStringLiteral("undone_by_name")).toString();
            page.undone.insert(event.id(), by);
        }
        const QString revertedAt = fields.value(QStringLiteral("reverts_created_at")).toString();
        if (!revertedAt.isEmpty())
            page.revertedAt.insert(event.id(), parseIsoDateTime(revertedAt));
    }
    const QJsonValue people = object.value(QStringLiteral("people"));
    // Without a list page.people stays unset, which is not the same as an empty list: a caller
    // that pages on has to keep the people it got earlier.
    if (people.isArray()) {
        QList<HistoryPerson> list;
        for (const QJsonValue& p : people.toArray()) {
            HistoryPerson person;
            person.userId = p.toObject().value(QStringLiteral("user_id")).toString();
            person.displayName = p.toObject().value(QStringLiteral("display_name")).toString();
            list.append(person);
        }
        page.people = list;
    }
    co_return page;
}

// The request id names the undo itself, not the request that made the change.
QCoro::Task<QuantityEvent> StockRepository::revertEvent(QString eventId, QString requestId) const {
    QJsonObject args;
    args.insert(QStringLiteral("p_event_id"), eventId);
    args.insert(QStringLiteral("p_client_request_id"), requestId);
    const QJsonValue result = co_await backendOr(client_).rpc(QStringLiteral("revert_quantity_event"), args).execute();
    if (!result.isObject())
        throw std::runtime_error("revert_quantity_event did not return an event");
    co_return QuantityEvent::fromMap(result.toObject().toVariantMap());
}

QCoro::Task<int> StockRepository::revertTransfer(QString receiptId, QString requestId) const {
    QJsonObject args;
    args.insert(QStringLiteral("p_receipt_id"), receiptId);
    args.insert(QStringLiteral("p_client_request_id"), requestId);
    const QJsonValue result = co_await backendOr(client_).rpc(QStringLiteral("revert_transfer"), args).execute();
    if (!result.isObject())
        throw std::runtime_error("revert_transfer did not return a result");
    // toInt() gives 0 when the field is missing or no whole number, so such a reply still counts
    // as a success, with 0 units.
    co_return result.toObject().value(QStringLiteral("total_units")).toInt();
}

QCoro::Task<int> StockRepository::revertItemTransfer(QString itemId, QString targetItemId, QString requestId) const {
    QJsonObject args;
    args.insert(QStringLiteral("p_item_id"), itemId);
    args.insert(QStringLiteral("p_target_item_id"), targetItemId);
    args.insert(QStringLiteral("p_client_request_id"), requestId);
    const QJsonValue result = co_await backendOr(client_).rpc(QStringLiteral("revert_item_transfer"), args).execute();
    if (!result.isObject())
        throw std::runtime_error("revert_item_transfer did not return a result");
    co_return result.toObject().value(QStringLiteral("quantity")).toInt();
}

// The first id is the one the import was sent with, the second a new one for this undo. Both are
// strings, so the compiler does not notice a swap.
QCoro::Task<int> StockRepository::revertImport(QString importRequestId, QString requestId) const {
    QJsonObject args;
    args.insert(QStringLiteral("p_import_request_id"), importRequestId);
    args.insert(QStringLiteral("p_client_request_id"), requestId);
    const QJsonValue result = co_await backendOr(client_).rpc(QStringLiteral("revert_import"), args).execute();
    if (!result.isObject())
        throw std::runtime_error("revert_import did not return a result");
    co_return result.toObject().value(QStringLiteral("reverted_count")).toInt();
}

}  // namespace corvane
