/*
 * Reads and writes jobs and their material lines through the backend's query builder, turning each
 * answer row into a model by way of a variant map. Optional text passes through trimOrNull and
 * orNull, so blank input is stored as null, and dates are reduced to plain local days. Both
 * single-line adds build their own row and share insertMaterial, while a transfer goes through
 * addTransferMaterials as one insert. The only member is the client pointer, which backendOr
 * resolves at each call; failures of the backend are not caught here and reach the awaiting
 * caller.
 */
#include "data/jobs/jobs_repository.h"

#include "data/cart/transfer_materials.h"

#include "data/orgs/org_provider.h"

#include <QJsonArray>

namespace corvane {

namespace {
// An empty optional becomes an explicit JSON null, so the key is still sent and an update can
// clear the column; leaving the key out would leave the column as it was.
QJsonValue orNull(const std::optional<QString>& v) { return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null); }
QJsonValue orNull(const std::optional<qint64>& v) {
    // The amount travels as a double, which holds whole numbers exactly up to 2^53.
    return v ? QJsonValue(static_cast<double>(*v)) : QJsonValue(QJsonValue::Null);
}
// Converts to UTC before formatting, so the text ends in Z and carries milliseconds whatever time
// zone the given time was in.
QString utcNowText(const QDateTime& now) { return now.toUTC().toString(Qt::ISODateWithMs); }
}  // namespace

// Text of nothing but whitespace counts as no text: "  A1 " gives "A1", and "   " gives none.
std::optional<QString> trimOrNull(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    const QString t = text->trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

// An invalid date is treated like a missing one. The day is taken after the shift to local time,
// so 2024-03-05 23:30 UTC gives "2024-03-06" on a device two hours ahead of UTC.
std::optional<QString> dateOnly(const std::optional<QDateTime>& date) {
    if (!date || !date->isValid())
        return std::nullopt;
    const QDate d = date->toLocalTime().date();
    // Zero padding to 4, 2 and 2 digits in base 10 keeps the text sortable and independent of the
    // device's locale.
    return QStringLiteral("%1-%2-%3")
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'));
}

// Returns the jobs of the given organizations, most recently updated first, with those lacking an
// update time at the end.
QCoro::Task<QList<Job>> JobsRepository::listJobsForOrgs(QStringList organizationIds, bool openOnly) const {
    // With no organization there is nothing to match, so the answer is given without a request.
    if (organizationIds.isEmpty())
        co_return QList<Job>{};
    auto builder = backendOr(client_).from(QStringLiteral("jobs")).select().in(QStringLiteral("organization_id"),
                                                                               organizationIds);
    // The filter is added to the builder in place; its return value is not needed. It has to come
    // before execute.
    if (openOnly)
        builder.eq(QStringLiteral("status"), QStringLiteral("open"));
    builder.order(QStringLiteral("updated_at"), supa::Order::Descending, supa::Nulls::Last);
    const QJsonValue rows = co_await builder.execute();
    QList<Job> jobs;
    for (const QJsonValue& row : rows.toArray())
        jobs.append(Job::fromMap(row.toObject().toVariantMap()));
    co_return jobs;
}

// Creates an open job and returns it as the backend stored it, with the id and any other values
// filled in there. The name is trimmed but not checked for being empty.
QCoro::Task<Job> JobsRepository::createJob(QString organizationId, QString name, std::optional<QString> customerName,
                                           std::optional<QString> address, std::optional<QString> notes,
                                           std::optional<QDateTime> scheduledStart,
                                           std::optional<QDateTime> scheduledEnd) const {
    const QJsonObject row{{"organization_id", organizationId},
                          {"name", name.trimmed()},
                          {"customer_name", orNull(trimOrNull(customerName))},
                          {"address", orNull(trimOrNull(address))},
                          {"notes", orNull(trimOrNull(notes))},
                          {"scheduled_start", orNull(dateOnly(scheduledStart))},
                          {"scheduled_end", orNull(dateOnly(scheduledEnd))},
                          {"status", QStringLiteral("open")},
                          {"created_by", orNull(signedInUserId(client_))}};
    // select and single ask for the inserted row back as one object, which the model is then read
    // from.
    const QJsonValue result =
        co_await backendOr(client_).from(QStringLiteral("jobs")).insert(row).select().single().execute();
    co_return Job::fromMap(result.toObject().toVariantMap());
}

// Builds a partial update: a field left unset in the update adds no key and so stays untouched,
// while text that is set but blank is sent as null. Taking the time as a parameter keeps the
// result dependent on the arguments alone.
QJsonObject JobsRepository::jobChanges(const JobUpdate& u, const QDateTime& nowUtc) {
    QJsonObject m;
    m.insert(QStringLiteral("updated_at"), utcNowText(nowUtc));
    if (u.name)
        m.insert(QStringLiteral("name"), u.name->trimmed());
    if (u.customerName)
        m.insert(QStringLiteral("customer_name"), orNull(trimOrNull(u.customerName)));
    if (u.address)
        m.insert(QStringLiteral("address"), orNull(trimOrNull(u.address)));
    if (u.notes)
        m.insert(QStringLiteral("notes"), orNull(trimOrNull(u.notes)));
    // The clear flag wins over a date given at the same time. It is needed because an empty
    // optional already means "leave as is" and so cannot ask for null.
    if (u.clearScheduledStart)
        m.insert(QStringLiteral("scheduled_start"), QJsonValue(QJsonValue::Null));
    else if (u.scheduledStart)
        m.insert(QStringLiteral("scheduled_start"), orNull(dateOnly(u.scheduledStart)));
    if (u.clearScheduledEnd)
        m.insert(QStringLiteral("scheduled_end"), QJsonValue(QJsonValue::Null));
    else if (u.scheduledEnd)
        m.insert(QStringLiteral("scheduled_end"), orNull(dateOnly(u.scheduledEnd)));
    if (u.status) {
        m.insert(QStringLiteral("status"), *u.status);
        // The closing time follows the status: closing stamps it with the same instant as
        // updated_at, opening clears it. A status with any other text is sent without touching
        // closed_at.
        if (*u.status == QLatin1String("closed"))
            m.insert(QStringLiteral("closed_at"), utcNowText(nowUtc));
        else if (*u.status == QLatin1String("open"))
            m.insert(QStringLiteral("closed_at"), QJsonValue(QJsonValue::Null));
    }
    return m;
}

// Sends just the changed columns and returns the full row after the update. An update with no
// field set still writes updated_at, which moves the job to the front of listJobsForOrgs.
QCoro::Task<Job> JobsRepository::updateJob(QString jobId, JobUpdate update) const {
    const QJsonObject changes = jobChanges(update, QDateTime::currentDateTimeUtc());
    const QJsonValue result = co_await backendOr(client_)
                                  .from(QStringLiteral("jobs"))
                                  .update(changes)
                                  .eq(QStringLiteral("id"), jobId)
                                  .select()
                                  .single()
                                  .execute();
    co_return Job::fromMap(result.toObject().toVariantMap());
}

QCoro::Task<QList<JobMaterialLine>> JobsRepository::listMaterials(QString jobId, int pageSize) const {
    // A page size of zero or less would make the loop advance by nothing or backwards, so it is
    // raised to 1.
    const int size = qMax(1, pageSize);
    QList<JobMaterialLine> lines;
    // Both ends of a range are inclusive: with a size of 1000 the requests cover rows 0 to 999,
    // then 1000 to 1999.
    for (int from = 0;; from += size) {
        // The id breaks ties between lines of the same moment, so pages neither overlap nor skip.
        const QJsonValue rows = co_await backendOr(client_)
                                    .from(QStringLiteral("job_material_lines"))
                                    .select()
                                    .eq(QStringLiteral("job_id"), jobId)
                                    .order(QStringLiteral("created_at"), supa::Order::Descending, supa::Nulls::Last)
                                    .order(QStringLiteral("id"), supa::Order::Descending)
                                    .range(from, from + size - 1)
                                    .execute();
        const QJsonArray page = rows.toArray();
        for (const QJsonValue& row : page)
            lines.append(JobMaterialLine::fromMap(row.toObject().toVariantMap()));
        // A page that is not full is the last one. When the total is an exact multiple of the
        // size, such as 2000 lines, a third and empty page ends the loop. A size above the
        // backend's row cap would make a full answer look short and end the listing early.
        if (page.size() < size)
            break;
    }
    co_return lines;
}

// Common last step of both single-line adds: inserts the finished row and reads the stored line
// back. Quantity and name have been checked by then.
QCoro::Task<JobMaterialLine> JobsRepository::insertMaterial(QJsonObject row) const {
    const QJsonValue result =
        co_await backendOr(client_).from(QStringLiteral("job_material_lines")).insert(row).select().single().execute();
    co_return JobMaterialLine::fromMap(result.toObject().toVariantMap());
}

QCoro::Task<JobMaterialLine> JobsRepository::addInventoryMaterial(QString itemId, QString itemName,
                                                                  std::optional<QString> itemSku, QString jobId,
                                                                  std::optional<QString> note, QString organizationId,
                                                                  int quantity, std::optional<qint64> unitPriceCents,
                                                                  std::optional<qint64> unitCostCents,
                                                                  QString quantityEventId) const {
    // Inside a coroutine the exception is kept in the task and is thrown where the caller awaits
    // it.
    if (quantity < 1)
        throw std::invalid_argument("quantity must be positive");
    QJsonObject row{{"job_id", jobId},
                          {"organization_id", organizationId},
                          {"item_id", itemId},
                          {"item_name", itemName},
                          {"item_sku", orNull(itemSku)},
                          {"quantity", quantity},
                          {"unit_price_cents", orNull(unitPriceCents)},
                          {"unit_cost_cents", orNull(unitCostCents)},
                          {"source", QStringLiteral("inventory")},
                          {"note", orNull(note)},
                          {"created_by", orNull(signedInUserId(client_))}};
    // The removal that took the units out: undoing it takes the line back too.
    if (!quantityEventId.isEmpty())
        row.insert(QStringLiteral("quantity_event_id"), quantityEventId);
    co_return co_await insertMaterial(row);
}

// Records a purchase that has no stock item behind it: item_id and unit_cost_cents are null and
// the source is "adhoc". Unlike the inventory variant, it trims the name, SKU and note itself.
QCoro::Task<JobMaterialLine> JobsRepository::addAdhocMaterial(std::optional<QString> imagePath, QString itemName,
                                                              std::optional<QString> itemSku, QString jobId,
                                                              std::optional<QString> note, QString organizationId,
                                                              int quantity,
                                                              std::optional<qint64> unitPriceCents) const {
    if (quantity < 1)
        throw std::invalid_argument("quantity must be positive");
    const QString name = itemName.trimmed();
    // Checked after trimming, so a name made of spaces is refused as well, before any request.
    if (name.isEmpty())
        throw std::invalid_argument("name is required");
    QJsonObject row{{"job_id", jobId},
                    {"organization_id", organizationId},
                    {"item_id", QJsonValue(QJsonValue::Null)},
                    {"item_name", name},
                    {"item_sku", orNull(trimOrNull(itemSku))},
                    {"quantity", quantity},
                    {"unit_price_cents", orNull(unitPriceCents)},
                    {"unit_cost_cents", QJsonValue(QJsonValue::Null)},
                    {"source", QStringLiteral("adhoc")},
                    {"note", orNull(trimOrNull(note))},
                    {"created_by", orNull(signedInUserId(client_))}};
    // The key is added for a real path alone; with no image the row leaves the column to its
    // default.
    if (imagePath && !imagePath->isEmpty())
        row.insert(QStringLiteral("image_path"), *imagePath);
    co_return co_await insertMaterial(row);
}

QCoro::Task<void> JobsRepository::addMaterialsFromTransfer(QString destinationName, QString jobId,
                                                           QList<TransferMaterial> lines,
                                                           QString organizationId) const {
    // One insert for all lines: a failure leaves none of them, never the first few.
    co_await addTransferMaterials(destinationName, jobId, lines, organizationId, client_);
}

QCoro::Task<void> JobsRepository::removeAdhocMaterial(QString lineId) const {
    // Removal goes through a server procedure rather than a plain delete, so the server decides
    // whether this line may go.
    const QJsonObject args{{"p_line_id", lineId}};
    co_await backendOr(client_).rpc(QStringLiteral("remove_job_material_line"), args).execute();
}

}  // namespace corvane
