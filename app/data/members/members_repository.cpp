/*
 * Manages the members and invites of an inventory, mostly through server procedures, and turns
 * failed invite e-mails into short codes. Role and permission changes come back through
 * membershipOf, which accepts either answer shape, and pending invites are read straight from
 * their table. Sending the e-mail is separate from creating the invite: the caller creates it
 * first and passes its token on to sendInviteEmail. That call reports its outcome as a value, with
 * emailErrorFromBody reading answer bodies and inviteEmailErrorCode covering thrown failures. The
 * two providers at the end follow the current membership.
 */
#include "data/members/members_repository.h"

#include "data/orgs/org_provider.h"
#include "shared/models/field_reader.h"

#include <supa/json.h>

#include <QJsonArray>

namespace corvane {

namespace {

// Counts UTF-16 units, and the ellipsis comes on top of the limit: a text of 130 cut at 120 with
// an ellipsis is 121 long. A text of exactly the limit is returned whole.
QString cut(const QString& text, int max, bool ellipsis) {
    if (text.size() <= max)
        return text;
    return text.left(max) + (ellipsis ? QStringLiteral("\u2026") : QString());
}

Membership membershipOf(const QJsonValue& value) {
    // A procedure may answer one row as an object or as a one-row list.
    QJsonValue row = value;
    if (value.isArray()) {
        // Without this check an empty list would go on as an empty row. The exception tells the
        // caller that the change returned no membership.
        if (value.toArray().isEmpty())
            throw std::runtime_error("the procedure returned no membership row");
        row = value.toArray().first();
    }
    return Membership::fromMap(row.toObject().toVariantMap());
}

}  // namespace

// Reads the four fields an invite is shown with; other columns in the row are ignored.
PendingInvite PendingInvite::fromMap(const QVariantMap& map) {
    const FieldReader r(map, "PendingInvite");
    PendingInvite p;
    p.id_ = r.requiredText("id");
    p.email_ = r.requiredText("email");
    p.role_ = r.requiredText("role");
    p.expiresAt_ = r.strictDateTime("expires_at");
    return p;
}

// Looks for a code in order of precision: known values of "error", then any other "error" text,
// then "message", and for a body that is plain text the text itself. An object with neither field,
// an empty string and every other JSON type give none, so the caller can fall back on the HTTP
// status.
std::optional<QString> emailErrorFromBody(const QJsonValue& body) {
    if (body.isObject()) {
        const QJsonObject o = body.toObject();
        const QJsonValue ev = o.value(QStringLiteral("error"));
        // An "error" that is not a string is turned into its JSON text, so an object there is
        // still searched and reported instead of being lost.
        const QString e = ev.isString() ? ev.toString() : (ev.isUndefined() || ev.isNull() ? QString() : supa::toJson(ev));
        // Several wordings of a missing mail setup collapse into one code. This test precedes the
        // general return below, which would pass the raw wording on.
        if (e == QLatin1String("email_not_configured") || e.contains(QLatin1String("not configured"))
            || e.contains(QLatin1String("RESEND_API_KEY")))
            return QStringLiteral("email_not_configured");
        if (e == QLatin1String("not_authenticated"))
            return QStringLiteral("not_authenticated");
        if (e == QLatin1String("send_failed")) {
            const QJsonValue dv = o.value(QStringLiteral("details"));
            const QString d = dv.isString() ? dv.toString()
                                            : (dv.isUndefined() || dv.isNull() ? QString() : supa::toJson(dv));
            if (d.isEmpty())
                return QStringLiteral("send_failed");
            // The detail is kept behind the prefix and limited to 80 characters without an
            // ellipsis, for example "send_failed:mailbox full". Callers have to match the prefix,
            // not the whole code.
            return QStringLiteral("send_failed:") + cut(d, 80, false);
        }
        if (!e.isEmpty())
            return e;
        const QJsonValue mv = o.value(QStringLiteral("message"));
        const QString m = mv.isString() ? mv.toString() : (mv.isUndefined() || mv.isNull() ? QString() : supa::toJson(mv));
        if (!m.isEmpty())
            return m;
        return std::nullopt;
    }
    if (body.isString() && !body.toString().isEmpty())
        return cut(body.toString(), 120, true);
    return std::nullopt;
}

// Rethrows the stored exception to sort it by type. It needs a non-null pointer, since rethrowing
// a null one is undefined.
QString inviteEmailErrorCode(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const supa::FunctionsHttpError& e) {
        // The body is asked first because it can name the cause; the status is a coarser hint and
        // is used when the body gives nothing.
        if (const auto code = emailErrorFromBody(e.body()))
            return *code;
        if (e.status() == 401)
            return QStringLiteral("not_authenticated");
        // Both statuses are reported as missing e-mail setup, the same code the function itself
        // can name in its body.
        if (e.status() == 404 || e.status() == 503)
            return QStringLiteral("email_not_configured");
        // Any other status keeps its number and reason, as in "http_500:Internal Server Error".
        return QStringLiteral("http_%1:").arg(e.status()) + cut(QString::fromUtf8(e.reasonPhrase()), 120, true);
    } catch (...) {
        // Failures of any other type have no body or status to look at, so their description is
        // searched, in lower case, for known wording. What matches nothing is returned as text of
        // at most 120 characters plus the ellipsis.
        const QString text = state::describeError(std::current_exception());
        const QString lower = text.toLower();
        if (lower.contains(QLatin1String("email_not_configured")) || lower.contains(QLatin1String("resend_api_key")))
            return QStringLiteral("email_not_configured");
        if (lower.contains(QLatin1String("failed host lookup")) || lower.contains(QLatin1String("socketexception"))
            || lower.contains(QLatin1String("network")))
            return QStringLiteral("network_error");
        return cut(text, 120, true);
    }
}

// Keeps the order in which the procedure returned the rows.
QCoro::Task<QList<Membership>> MembersRepository::listMembers(QString organizationId) const {
    const QJsonObject args1{{"p_org_id", organizationId}};
    const QJsonValue rows =
        co_await backendOr(client_).rpc(QStringLiteral("list_org_members"), args1).execute();
    QList<Membership> members;
    for (const QJsonValue& row : rows.toArray())
        members.append(Membership::fromMap(row.toObject().toVariantMap()));
    co_return members;
}

QCoro::Task<void> MembersRepository::removeMember(QString membershipId) const {
    const QJsonObject args2{{"p_membership_id", membershipId}};
    co_await backendOr(client_).rpc(QStringLiteral("remove_member"), args2).execute();
}

QCoro::Task<Membership> MembersRepository::updateMemberRole(QString membershipId, QString role) const {
    const QJsonObject args3{{"p_membership_id", membershipId}, {"p_role", role}};
    const QJsonValue result =
        co_await backendOr(client_)
            .rpc(QStringLiteral("update_member_role"), args3)
            .execute();
    co_return membershipOf(result);
}

QCoro::Task<Membership> MembersRepository::updateMemberPermissions(QString membershipId,
                                                                   MemberPermissions permissions) const {
    // The permissions are sent as one nested object.
    const QJsonObject perms = QJsonObject::fromVariantMap(permissions.toJson());
    const QJsonObject args4{{"p_membership_id", membershipId}, {"p_permissions", perms}};
    const QJsonValue result = co_await backendOr(client_)
                                  .rpc(QStringLiteral("update_member_permissions"),
                                       args4)
                                  .execute();
    co_return membershipOf(result);
}

QCoro::Task<QJsonObject> MembersRepository::createInvite(QString email, QString organizationId, QString role) const {
    const QJsonObject args5{{"p_org_id", organizationId}, {"p_email", email}, {"p_role", role}};
    const QJsonValue result =
        co_await backendOr(client_)
            .rpc(QStringLiteral("create_invite"), args5)
            .execute();
    // An answer that is not an object turns into an empty one here, so the keys the caller reads
    // would be missing rather than cause an exception.
    co_return result.toObject();
}

// Lists invites not accepted yet, newest first. Expired ones are included, and isExpired on each
// entry tells them apart.
QCoro::Task<QList<PendingInvite>> MembersRepository::listInvites(QString organizationId) const {
    const QJsonValue rows = co_await backendOr(client_)
                                .from(QStringLiteral("invites"))
                                .select(QStringLiteral("id, email, role, expires_at, accepted_at, created_at, email_sent_at"))
                                .eq(QStringLiteral("organization_id"), organizationId)
                                .isNull(QStringLiteral("accepted_at"))
                                .order(QStringLiteral("created_at"), supa::Order::Descending, supa::Nulls::Last)
                                .execute();
    QList<PendingInvite> invites;
    for (const QJsonValue& row : rows.toArray())
        invites.append(PendingInvite::fromMap(row.toObject().toVariantMap()));
    co_return invites;
}

QCoro::Task<void> MembersRepository::cancelInvite(QString inviteId) const {
    const QJsonObject args6{{"p_invite_id", inviteId}};
    co_await backendOr(client_).rpc(QStringLiteral("cancel_invite"), args6).execute();
}

QCoro::Task<void> MembersRepository::acceptInvite(QString token) const {
    const QJsonObject args7{{"p_token", token}};
    co_await backendOr(client_).rpc(QStringLiteral("accept_invite"), args7).execute();
}

// Gives every failure of the call back as a code, so an invite already created is not lost to the
// caller because its e-mail failed.
QCoro::Task<std::optional<QString>> MembersRepository::sendInviteEmail(QString email, std::optional<QString> inviteId,
                                                                       QString inventoryName, QString role,
                                                                       QString token) const {
    // The invite id is left out entirely when there is none, rather than sent as null.
    const QByteArray body =
        inviteId ? supa::orderedJsonObject({{"email", email},
                                            {"token", token},
                                            {"role", role},
                                            {"org_name", inventoryName},
                                            {"invite_id", *inviteId}})
                 : supa::orderedJsonObject(
                       {{"email", email}, {"token", token}, {"role", role}, {"org_name", inventoryName}});
    // Holding the failure as a pointer lets it be mapped after the handler has ended, ahead of any
    // look at the response, which is still default-made in that case.
    std::exception_ptr failure;
    supa::FunctionResponse response;
    try {
        response = co_await backendOr(client_).functions().invoke(QStringLiteral("send-invite"), body);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return inviteEmailErrorCode(failure);
    if (response.status >= 200 && response.status <= 299)
        co_return std::nullopt;
    // A response outside 200 to 299 that did not throw is read in the same order as a thrown one:
    // first the code in its body, then the bare status, such as "http_302".
    if (const auto code = emailErrorFromBody(response.data()))
        co_return code;
    co_return QStringLiteral("http_%1").arg(response.status);
}

// With no current membership the list is empty and no request is made. Watching the membership
// reloads the list when the user switches inventory.
const state::FutureProvider<QList<Membership>> orgMembersProvider{
    QStringLiteral("orgMembersProvider"), [](state::Ref ref) -> QCoro::Task<QList<Membership>> {
        const std::optional<Membership> membership = ref.watch(currentMembershipProvider);
        auto repo = ref.read(membersRepositoryProvider);
        if (!membership)
            co_return QList<Membership>{};
        co_return co_await repo->listMembers(membership->organizationId());
    }};

const state::FutureProvider<QList<PendingInvite>> orgPendingInvitesProvider{
    QStringLiteral("orgPendingInvitesProvider"), [](state::Ref ref) -> QCoro::Task<QList<PendingInvite>> {
        const std::optional<Membership> membership = ref.watch(currentMembershipProvider);
        auto repo = ref.read(membersRepositoryProvider);
        // The right to invite is tested first, so a member without it gets an empty list instead
        // of a query.
        if (!membership || !membership->can(QStringLiteral("invite_members")))
            co_return QList<PendingInvite>{};
        co_return co_await repo->listInvites(membership->organizationId());
    }};

}  // namespace corvane
