/*
 * Reads transfer receipts and the ids of their viewers from the backend, and sends a new list of
 * viewers back. Receipt rows arrive as JSON, become variant maps and are turned into
 * TransferReceipt values by fromMap(). receiptsProvider sits on top: it looks at the memberships
 * first and asks the repository for the first page only when one of them is an admin's.
 */
#include "data/reports/receipts_repository.h"

#include "shared/models/field_reader.h"

#include <QJsonArray>

namespace corvane {

TransferReceipt TransferReceipt::fromMap(const QVariantMap& map) {
    const FieldReader r(map, "TransferReceipt");
    TransferReceipt t;
    t.id_ = r.requiredText("id");
    t.sourceOrgId_ = r.requiredText("source_org_id");
    t.targetOrgId_ = r.requiredText("target_org_id");
    t.jobName_ = r.requiredText("job_name");
    t.createdBy_ = r.requiredText("created_by");
    t.createdAt_ = r.strictDateTime("created_at");
    // Both counts are taken from the row's own fields and not worked out from `lines`, so they can
    // differ from what lines_ holds.
    t.lineCount_ = r.int32Or("line_count", 0);
    t.totalUnits_ = r.int32Or("total_units", 0);
    t.revertedAt_ = r.lenientDateTime("reverted_at");
    t.revertedBy_ = r.optionalText("reverted_by");
    const QVariant lines = r.value("lines");
    // A value that is not a list leaves lines_ empty, and entries that are not maps are dropped
    // without an error.
    if (lines.typeId() == QMetaType::QVariantList) {
        for (const QVariant& entry : lines.toList()) {
            if (entry.typeId() == QMetaType::QVariantMap)
                t.lines_.append(entry.toMap());
        }
    }
    return t;
}

QVariantList TransferReceipt::linesValue() const {
    QVariantList out;
    for (const QVariantMap& l : lines_)
        out.append(l);
    return out;
}

QCoro::Task<QList<TransferReceipt>> ReceiptsRepository::listViewableReceipts(int offset) const {
    auto query = backendOr(client_)
                     .from(QStringLiteral("transfer_receipts"))
                     .select()
                     .order(QStringLiteral("created_at"), supa::Order::Descending, supa::Nulls::Last);
    // The end of the range is inclusive, hence the -1: offset 0 asks for rows 0 to 199, offset 200
    // for 200 to 399. Both calls change `query` itself; their result is not kept.
    query.order(QStringLiteral("id"), supa::Order::Descending).range(offset, offset + listLimit - 1);
    const QJsonValue rows = co_await query.execute();
    QList<TransferReceipt> receipts;
    for (const QJsonValue& row : rows.toArray())
        receipts.append(TransferReceipt::fromMap(row.toObject().toVariantMap()));
    co_return receipts;
}

QCoro::Task<QStringList> ReceiptsRepository::listViewerIds(QString organizationId) const {
    const QJsonValue rows = co_await backendOr(client_)
                                .from(QStringLiteral("transfer_receipt_viewers"))
                                .select(QStringLiteral("user_id"))
                                .eq(QStringLiteral("organization_id"), organizationId)
                                .execute();
    QStringList ids;
    for (const QJsonValue& row : rows.toArray())
        ids.append(row.toObject().value(QStringLiteral("user_id")).toString());
    co_return ids;
}

// The arguments are taken by value so that the coroutine owns them while it is suspended.
QCoro::Task<void> ReceiptsRepository::setViewers(QString organizationId, QStringList userIds) const {
    const QJsonObject args1{{"p_org_id", organizationId}, {"p_user_ids", QJsonArray::fromStringList(userIds)}};
    co_await backendOr(client_)
        .rpc(QStringLiteral("set_transfer_receipt_viewers"),
             args1)
        .execute();
}

const state::FutureProvider<QList<TransferReceipt>> receiptsProvider{
    QStringLiteral("receiptsProvider"), [](state::Ref ref) -> QCoro::Task<QList<TransferReceipt>> {
        // Watched and not just read, so that a change in the memberships runs this again.
        const QList<Membership> memberships = usableMemberships(ref.watch(membershipsProvider));
        auto repo = ref.read(receiptsRepositoryProvider);
        bool anyAdmin = false;
        for (const Membership& m : memberships)
            anyAdmin = anyAdmin || m.isAdmin();
        if (!anyAdmin)
            co_return QList<TransferReceipt>{};
        co_return co_await repo->listAllViewableReceipts();
    }};

}  // namespace corvane
