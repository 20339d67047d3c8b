/*
 * Serves two POST functions that send mail for a signed-in user. handle() picks the function,
 * extracts the user id from the token's claims and turns stray exceptions into a plain 500. Both
 * functions then follow the same path: validate the JSON body, lease a connection, open a
 * transaction, put the caller's identity into it, let the database decide whether the mail is
 * allowed, consult a rate limiter, send, and commit. Any earlier return rolls the transaction
 * back. An invite's recipient and wording come from the database, while an alert's content comes
 * from the request and its recipient from the user's account.
 */
#include "functions/functions_service.h"

#include "core/json_limits.h"
#include "core/util.h"
#include "db/pool.h"
#include "functions/html_sanitizer.h"
#include "mail/mailer.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <iostream>

namespace corvane::functions {

using nlohmann::json;

namespace {

// In bytes of the decoded JSON string, so 524288; sendAlert checks it before sanitising.
constexpr std::size_t kMaxAlertHtml = 512 * 1024;

HttpResponse answer(int status, json body) { return HttpResponse::json(status, body.dump()); }
// The "message" key is left out when there is no message, rather than sent empty.
HttpResponse failure(int status, const std::string& code, const std::string& message = {}) {
    json body = {{"error", code}};
    if (!message.empty()) body["message"] = message;
    return answer(status, body);
}
// For mail::SendError only: the mailer's own text goes to the client under "details", whereas
// other exceptions are logged and answered generically by handle().
HttpResponse sendFailed(const std::string& details) {
    return answer(502, {{"error", "send_failed"}, {"details", details}});
}

// Checks the 8-4-4-4-12 layout: 32 hex digits plus dashes at 8, 13, 18 and 23 make 36 characters.
// Ids are checked before they reach a ::uuid cast, where a bad one would raise a database error
// and be answered as a 500 instead of a 4xx.
bool isUuid(const std::string& s) {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // The cast matters: isxdigit is undefined for negative values, which a plain char can hold
        // for non-ASCII bytes.
        if (dash ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// A missing key and a value of another type both give an empty string, so callers need just one
// emptiness test.
std::string stringField(const json& body, const char* key) {
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The membership functions read auth.uid() from the request settings, as under REST.
void actAs(PGconn* conn, const CallerInfo& caller, const std::string& uid) {
    // The final `true` makes the settings local to the transaction. Call this after BEGIN: outside
    // a transaction they would be gone by the next statement, and without `true` the pooled
    // connection would carry this caller's identity into the next request.
    db::exec(conn,
             "SELECT set_config('request.jwt.claims', $1, true), set_config('request.jwt.claim.sub', $2, true)",
             {caller.claimsJson.c_str(), uid.c_str()});
}

// A subject line: line breaks become spaces, at most 200 bytes without cutting a character.
std::string subjectLine(const std::string& s) {
    std::string out;
    for (char c : s) out += (c == '\r' || c == '\n' || c == '\t' || c == '\0') ? ' ' : c;
    out = trim(out);
    if (out.size() > 200) {
        // UTF-8 continuation bytes look like 10xxxxxx, so step back until the first dropped byte
        // starts a character. If a three-byte character fills bytes 198 to 200, cut moves from 200
        // to 198 and the whole character goes, leaving 198 bytes.
        std::size_t cut = 200;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out = out.substr(0, cut);
    }
    return out;
}

// Only the title is escaped here. `body` is inserted as it is, so callers must pass HTML whose
// values are already escaped or sanitised.
std::string document(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + mail::htmlEscape(title) +
           "</title></head>\n<body>\n" + body + "\n</body></html>\n";
}

}  // namespace

FunctionsService::FunctionsService(db::Pool& pool, mail::Mailer& mailer, int alertsPerHour, int inviteIntervalSeconds)
    : pool_(pool), mailer_(mailer), alertsPerHour_(alertsPerHour), inviteIntervalSeconds_(inviteIntervalSeconds) {}

HttpResponse FunctionsService::handle(const HttpRequest& r, const std::string& subpath, const CallerInfo& caller) {
    // Slashes at both ends are ignored, so "/send-invite/" and "send-invite" name the same
    // function.
    std::string name = subpath;
    while (!name.empty() && name.front() == '/') name.erase(0, 1);
    while (!name.empty() && name.back() == '/') name.pop_back();
    // Tested before the method, so an unknown name answers 404 even for a GET.
    if (name != "send-invite" && name != "send-alert")
        return answer(404, {{"code", "NOT_FOUND"}, {"message", "Requested function was not found"}});
    if (r.method != "POST") return failure(405, "method_not_allowed", "Use POST");

    // Stays empty for any role but "authenticated", and when the claims do not parse or lack a
    // string "sub"; the isUuid test then turns all of these into one 401.
    std::string uid;
    if (caller.role == "authenticated") {
        auto claims = parseJsonBounded(caller.claimsJson);
        if (claims.is_object()) uid = stringField(claims, "sub");
    }
    if (!isUuid(uid)) return failure(401, "not_authenticated", "Sign in first");
    try {
        return name == "send-invite" ? sendInvite(r, uid, caller) : sendAlert(r, uid, caller);
    } catch (const std::exception& e) {
        // The exception text may hold database details, so it goes to the log and the client gets
        // a fixed message.
        std::cerr << "functions/" << name << ": " << e.what() << "\n";
        return failure(500, "internal_error", "The function failed");
    }
}

HttpResponse FunctionsService::sendInvite(const HttpRequest& r, const std::string& uid, const CallerInfo& caller) {
    // Tells a body nested too deeply from one that is simply not JSON, as both fail to give an
    // object.
    JsonProblem problem;
    auto body = parseJsonBounded(r.body, &problem);
    if (problem == JsonProblem::TooDeep)
        return failure(400, "invalid_request", "The body nests arrays and objects too deeply");
    if (!body.is_object()) return failure(400, "invalid_request", "The body must be a JSON object");
    std::string token = trim(stringField(body, "token"));
    std::string email = trim(stringField(body, "email"));
    std::string inviteId = stringField(body, "invite_id");
    if (token.empty() || email.empty()) return failure(400, "invalid_request", "\"email\" and \"token\" are required");
    if (!inviteId.empty() && !isUuid(inviteId)) return failure(400, "invalid_request", "\"invite_id\" must be a UUID");
    // Asked before a connection is leased, so a server without mail does no database work for
    // invites.
    if (!mailer_.configured()) return failure(503, "email_not_configured", "E-mail is not configured on this server");

    // Declared before the transaction on purpose: destructors run in reverse, so the rollback
    // happens while the connection is still ours and only then does it return to the pool.
    auto lease = pool_.acquire();
    PGconn* conn = lease.get();
    db::Transaction tx(conn);
    actAs(conn, caller, uid);
    // Everything in the mail comes from the invite row, not from the request: the request only
    // names the invite (its token) and must agree with it.
    auto row = db::exec(conn,
                        "SELECT i.id::text, i.email, i.role, o.name, i.accepted_at IS NOT NULL, i.expires_at < now(),"
                        " private.has_permission(i.organization_id, 'invite_members'),"
                        " to_char(i.expires_at AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI') || ' UTC'"
                        " FROM public.invites i JOIN public.organizations o ON o.id = i.organization_id"
                        " WHERE i.token_hash = private.token_hash($1) FOR UPDATE OF i",
                        {token.c_str()});
    // An unknown token and a token whose invite has another id get the same answer. FOR UPDATE
    // holds the row until the transaction ends, so requests for the same invite take turns.
    if (row.rows() == 0 || (!inviteId.empty() && row.text(0, 0) != inviteId))
        return failure(404, "invite_not_found", "No open invite matches this token");
    // Permission comes before the invite's state, so a caller without it does not learn whether
    // the invite was used or has expired. A NULL from the query reads as empty text and is refused
    // too.
    if (row.text(0, 6) != "t") return failure(403, "forbidden", "You may not invite members to this inventory");
    if (row.text(0, 4) == "t") return failure(409, "invite_used", "This invite was already accepted");
    if (row.text(0, 5) == "t") return failure(410, "invite_expired", "This invite has expired");
    std::string to = row.text(0, 1);
    // Case is ignored in the comparison, but the mail goes to the address as the invite row spells
    // it.
    if (toLower(to) != toLower(email)) return failure(400, "email_mismatch", "The address differs from the invite's");
    std::string id = row.text(0, 0), role = row.text(0, 2), orgName = row.text(0, 3), expires = row.text(0, 7);
    if (trim(orgName).empty()) orgName = "Inventory";

    // One invite mail per address per interval, as for the sign-in mails: a second invite in a
    // hurry keeps its token (valid, shown to the inviter) but sends no second mail.
    if (int wait = inviteLimiter_.waitBefore("invite:" + toLower(to), inviteIntervalSeconds_); wait > 0)
        return failure(429, "over_email_send_rate_limit",
                       "For security purposes, you can only send an invite to this address after " +
                           std::to_string(wait) + " seconds.");

    mail::Message m;
    m.to = to;
    // The organisation's name is free text, so it passes through subjectLine to keep line breaks
    // out of the mail header.
    m.subject = subjectLine("You're invited to " + orgName + " on Corvane");
    m.text = "You have been invited to join the inventory \"" + orgName + "\" on Corvane as " + role + ".\n\n" +
             "Your invite token:\n\n    " + token + "\n\n" +
             "Sign up or sign in to Corvane with this address (" + to + "), open Settings and paste the token " +
             "to accept the invite. It expires on " + expires + ".\n\n" +
             "If you did not expect this invite, you can ignore this e-mail.\n";
    using mail::htmlEscape;
    // Each value is escaped separately because document() does not escape the body; the plain-text
    // part above needs no escaping.
    m.html = document(m.subject,
                      "<p>You have been invited to join the inventory <strong>" + htmlEscape(orgName) +
                          "</strong> on Corvane as <strong>" + htmlEscape(role) + "</strong>.</p>\n" +
                          "<p>Your invite token:</p>\n<p><code style=\"font-size:16px\">" + htmlEscape(token) +
                          "</code></p>\n<p>Sign up or sign in to Corvane with this address (" + htmlEscape(to) +
                          "), open Settings and paste the token to accept the invite. It expires on " +
                          htmlEscape(expires) + ".</p>\n" +
                          "<p>If you did not expect this invite, you can ignore this e-mail.</p>");
    try {
        // Sent before email_sent_at is set: if sending fails, the return below rolls back and the
        // invite is not marked as mailed.
        mailer_.send(conn, m);
    } catch (const mail::SendError& e) {
        return sendFailed(e.what());
    }
    db::exec(conn, "UPDATE public.invites SET email_sent_at = now() WHERE id = $1::uuid", {id.c_str()});
    tx.commit();
    return answer(200, {{"ok", true}, {"invite_id", id}});
}

HttpResponse FunctionsService::sendAlert(const HttpRequest& r, const std::string& uid, const CallerInfo& caller) {
    JsonProblem problem;
    auto body = parseJsonBounded(r.body, &problem);
    if (problem == JsonProblem::TooDeep)
        return failure(400, "invalid_request", "The body nests arrays and objects too deeply");
    if (!body.is_object()) return failure(400, "invalid_request", "The body must be a JSON object");
    std::string alert = stringField(body, "alert");
    std::string orgId = stringField(body, "org_id");
    std::string subject = subjectLine(stringField(body, "subject"));
    std::string html = stringField(body, "html");
    // Past this test `alert` has one of two values, which is what lets the query choice below
    // treat "not a receipt" as "job_closed".
    if (alert != "transfer_receipt" && alert != "job_closed")
        return failure(400, "unknown_alert", "\"alert\" must be \"transfer_receipt\" or \"job_closed\"");
    if (!isUuid(orgId)) return failure(400, "invalid_request", "\"org_id\" must be an inventory id");
    if (html.empty()) return failure(400, "invalid_request", "\"html\" is required");
    if (html.size() > kMaxAlertHtml) return failure(413, "too_large", "\"html\" is too large");
    if (subject.empty()) subject = "Corvane notice";

    auto lease = pool_.acquire();
    PGconn* conn = lease.get();
    db::Transaction tx(conn);
    actAs(conn, caller, uid);
    // Two fixed statements, because a column name cannot be a bound parameter. The outer SELECT
    // has no FROM and so yields one row even for an unknown user or inventory, which is why row 0
    // is read without a count. No preferences row counts as not opted in.
    const char* optIn = alert == "transfer_receipt"
                            ? "SELECT private.is_member($1::uuid),"
                              " coalesce((SELECT transfer_receipt_enabled FROM public.notification_preferences"
                              " WHERE user_id = $2::uuid), false), (SELECT email FROM auth.users WHERE id = $2::uuid)"
                            : "SELECT private.is_member($1::uuid),"
                              " coalesce((SELECT job_closed_enabled FROM public.notification_preferences"
                              " WHERE user_id = $2::uuid), false), (SELECT email FROM auth.users WHERE id = $2::uuid)";
    auto row = db::exec(conn, optIn, {orgId.c_str(), uid.c_str()});
    if (row.text(0, 0) != "t") return failure(403, "forbidden", "You are not a member of this inventory");
    // Not an error: the application may report every event and let the user's preference decide,
    // so the answer is 200 with "sent" false.
    if (row.text(0, 1) != "t") return answer(200, {{"sent", false}, {"reason", "not_opted_in"}});
    if (row.isNull(0, 2) || row.text(0, 2).empty()) return answer(200, {{"sent", false}, {"reason", "no_email"}});
    // Asked only after the opt-in, so a user who wants no alerts gets the 200 above even when mail
    // is not configured.
    if (!mailer_.configured()) return failure(503, "email_not_configured", "E-mail is not configured on this server");

    // Counted only for mails about to go out: a script cannot flood an inbox (or the relay).
    if (!alertLimiter_.allow("alert:" + uid, alertsPerHour_, 3600)) {
        auto out = failure(429, "rate_limited",
                           "Too many alert e-mails: at most " + std::to_string(alertsPerHour_) + " an hour");
        // The full window in seconds, the same 3600 given to the limiter, not the time actually
        // left.
        out.headers.emplace_back("Retry-After", "3600");
        return out;
    }
    mail::Message m;
    m.to = row.text(0, 2);  // only ever the caller's own address
    m.subject = subject;
    // Both parts are built from the sanitised HTML, so content dropped from one does not reappear
    // in the other.
    std::string clean = sanitizeHtml(html);
    m.html = document(subject, clean);
    m.text = htmlToText(clean);
    try {
        mailer_.send(conn, m);
    } catch (const mail::SendError& e) {
        return sendFailed(e.what());
    }
    // Nothing is updated here directly, but without the commit anything written through `conn`
    // during the send would be rolled back.
    tx.commit();
    return answer(200, {{"sent", true}});
}

}  // namespace corvane::functions
