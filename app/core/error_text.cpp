/*
 * Turns a caught exception into words or data for the screens. errorText gives the technical text
 * and failureSentence a sentence for the user; both rethrow the pointer, pick the answer by
 * exception type and report a permission refusal to one shared observer. Database errors go
 * through backendSentence, which reads the code a procedure raised, then the standard database and
 * PostgREST codes, and falls back to the raw message. The remaining readers pull out a permission
 * key or the short stock lines without telling the observer. A constant at the end of the file
 * registers both text functions with the state layer during static initialisation, before main
 * runs.
 */
#include "core/error_text.h"

#include "core/services/clipboard.h"
#include "core/services/notices.h"
#include "core/services/services.h"
#include "core/state/async_value.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <supa/errors.h>

namespace corvane {

namespace {

// The observer lives inside a function so that it is built on first use, even if an error is
// formatted while other static objects are still being set up. It starts empty, and calling an
// empty std::function throws, so callers test it first.
std::function<void()>& refusalObserver() {
    static std::function<void()> observer;
    return observer;
}

// A refusal comes in three shapes: PostgreSQL's insufficient-privilege code 42501, a message about
// row-level security, or a raised "forbidden". The pattern accepts "forbidden" and "forbidden:
// admin" but not a longer word such as "forbidden_name".
bool isRefusal(const supa::BackendError& e) {
    static const QRegularExpression forbidden(QStringLiteral("^forbidden(?::|$)"));
    return e.code() == QLatin1String("42501") || e.message().contains(QLatin1String("row-level security"))
           || forbidden.match(e.message().trimmed()).hasMatch();
}

// Runs the observer synchronously, while the exception is still being handled. Both errorText and
// failureSentence come through here, so one error shown with its details is reported twice; the
// observer has to bear repeats.
void noteIfRefusal(const supa::BackendError& e) {
    if (isRefusal(e) && refusalObserver())
        refusalObserver()();
}

}  // namespace

// Replaces the observer set before; an empty function switches reporting off.
void setRefusalObserver(std::function<void()> observer) {
    refusalObserver() = std::move(observer);
}

// The text keeps codes and wording as the error object gives them, for details and for matching;
// failureSentence is the counterpart for reading. A null pointer gives an empty string, since
// rethrowing null is undefined.
QString errorText(std::exception_ptr error) {
    if (!error)
        return {};
    // Handlers are tried from top to bottom, so specific types stand before general ones. A
    // general handler placed first would take every type derived from it, and a refusal caught
    // there would go unreported.
    try {
        std::rethrow_exception(error);
    } catch (const supa::BackendError& e) {
        noteIfRefusal(e);
        return e.toString();
    } catch (const supa::Error& e) {
        return e.toString();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

namespace {

const QString kNoRight = QStringLiteral("You do not have permission to do that in this inventory.");

// "forbidden" names what was missing in its detail (or after "forbidden: "): a permission
// key, "admin" or "target_inventory".
QString forbiddenSentence(const QString& what) {
    // Each value completes "You do not have permission to ... in this inventory.", so it has to be
    // a lower-case verb phrase without a full stop: adjust_quantity ends up as "You do not have
    // permission to change stock quantities in this inventory."
    static const QHash<QString, QString> actions{
        {QStringLiteral("adjust_quantity"), QStringLiteral("change stock quantities")},
        {QStringLiteral("manage_items"), QStringLiteral("add, edit or delete items")},
        {QStringLiteral("manage_folders"), QStringLiteral("manage folders")},
        {QStringLiteral("manage_images"), QStringLiteral("change pictures")},
        {QStringLiteral("transfer"), QStringLiteral("transfer stock")},
        {QStringLiteral("invite_members"), QStringLiteral("invite people")},
        {QStringLiteral("view_history"), QStringLiteral("view the stock history")},
        {QStringLiteral("manage_team"), QStringLiteral("change roles or remove people")},
    };
    const QString key = what.trimmed();
    // These two keys are not permissions that could be put into the common sentence, so each has
    // wording of its own and is settled before the table.
    if (key == QLatin1String("admin"))
        return QStringLiteral("Only an admin of this inventory can do that.");
    if (key == QLatin1String("target_inventory"))
        return QStringLiteral("You are not a member of the destination inventory.");
    // A key missing from the table, or an empty one, still gets a true if less exact sentence
    // rather than the bare key.
    const auto it = actions.constFind(key);
    if (it == actions.cend())
        return kNoRight;
    return QStringLiteral("You do not have permission to %1 in this inventory.").arg(*it);
}
// The three sentences below are shared by several kinds of failure. kBusy and kAway promise that
// nothing was changed, so map a new failure to them only where that holds.
const QString kGone = QStringLiteral("That record is no longer there; someone may have deleted it.");
const QString kBusy = QStringLiteral("The server was busy with another change. Nothing was changed; try again.");
const QString kAway = QStringLiteral("The server is not available right now. Nothing was changed; try again in a moment.");

// An empty host reads as "the server". A caller that cannot tell whether the request arrived
// leaves the flag out and gets the sentence saying nothing was changed.
QString networkSentence(const QString& host, bool mayHaveArrived = false) {
    const QString where = host.isEmpty() ? QStringLiteral("the server") : QStringLiteral("the server at %1").arg(host);
    // An answer lost on its way back cannot promise that nothing changed.
    if (mayHaveArrived)
        return QStringLiteral("The connection to %1 was lost before it answered; the change may or may not have "
                              "been made. Look again before you try again.")
            .arg(where);
    return QStringLiteral("Cannot reach %1. Nothing was changed; try again when you are back online.").arg(where);
}

// "Network request failed (host): why" names the host in parentheses.
QString hostFromMessage(const QString& message) {
    // Takes the first pair of parentheses whose content has no white space or further parentheses.
    // "Network request failed (localhost): refused" gives localhost, while "(timed out)" is passed
    // over because of its space.
    static const QRegularExpression re(QStringLiteral("\\(([^()\\s]+)\\)"));
    const auto m = re.match(message);
    return m.hasMatch() ? m.captured(1) : QString();
}

// "insufficient_stock: Claw Hammer (4 on hand, 5 requested)" names every short line.
QString stockSentence(const QString& detail) {
    // The name is matched lazily up to a bracket holding both numbers, so it may contain brackets
    // itself: "Bolt (M8) (4 on hand, 5 requested); Nut (0 on hand, 2 requested)" yields "Bolt
    // (M8)" and "Nut". The minus sign is allowed so that a negative stock is read as well.
    // shortStockLines uses the same pattern; change both together.
    static const QRegularExpression line(QStringLiteral("(.+?) \\((-?\\d+) on hand, (-?\\d+) requested\\)(?:;\\s*|,\\s*|$)"));
    QStringList parts;
    auto it = line.globalMatch(detail);
    while (it.hasNext()) {
        const auto m = it.next();
        // Filling all three places in one call matters: a name that contains %2 is not filled in
        // again, as it would be with chained calls.
        parts << QStringLiteral("%1: %2 on hand, %3 requested").arg(m.captured(1).trimmed(), m.captured(2), m.captured(3));
    }
    // Text in another form still tells the user what kind of failure it was, only without items
    // and numbers.
    if (parts.isEmpty())
        return QStringLiteral("There is not enough stock for that.");
    return QStringLiteral("Not enough stock of %1.").arg(parts.join(QStringLiteral("; ")));
}

// The sentence for each code the database procedures raise; {name} is the text after
// "code: " (an item, folder or job name) and the second form is used when there is none.
struct CodeSentence {
    // Needs a %1 for the name. Leave it empty when the text after the code is of no use to the
    // reader; the plain form is then shown even if such text came.
    QString withName;
    // Has to be filled for each code, as it is the form used whenever either the name or the other
    // form is missing.
    QString plain;
};

// Looked up by the exact code, built once on the first call. Keys may hold lower-case letters and
// underscores only, because the pattern in backendSentence recognises nothing else as a code. A
// raised code without an entry here ends up being shown as its raw message, so a new code in the
// database needs a row.
const QHash<QString, CodeSentence>& codeSentences() {
    // For example "job_closed: Roof" becomes "The job Roof is closed and takes no more
    // materials.", and a bare "job_closed" becomes "That job is closed and takes no more
    // materials."
    static const QHash<QString, CodeSentence> table{
        {QStringLiteral("forbidden"), {{}, kNoRight}},
        {QStringLiteral("not_authenticated"), {{}, QStringLiteral("You are signed out. Sign in again, then retry.")}},
        {QStringLiteral("not_found"), {QStringLiteral("%1 is no longer there; someone may have deleted it."), kGone}},
        {QStringLiteral("job_not_found"), {{}, QStringLiteral("That job is no longer there; someone may have deleted it.")}},
        {QStringLiteral("duplicate_request"),
         {{}, QStringLiteral("This change was already sent for something else. Nothing was changed; try again.")}},
        {QStringLiteral("request_id_required"), {{}, QStringLiteral("The request carried no request id. Nothing was changed.")}},
        {QStringLiteral("invalid_argument"), {{}, QStringLiteral("The request was not valid. Nothing was changed.")}},
        {QStringLiteral("invalid_quantity"), {{}, QStringLiteral("That quantity is not valid: use a whole number the stock can hold.")}},
        {QStringLiteral("invalid_folder"),
         {QStringLiteral("The folder chosen for %1 is not in that inventory any more."),
          QStringLiteral("That folder is not in this inventory any more.")}},
        {QStringLiteral("invalid_parent"),
         {{}, QStringLiteral("The parent item is not in this inventory, or is itself a variation.")}},
        {QStringLiteral("has_variations"),
         {QStringLiteral("%1 has variations; change the stock of a variation instead."),
          QStringLiteral("This item has variations; change the stock of a variation instead.")}},
        {QStringLiteral("parent_has_stock"),
         {QStringLiteral("%1 holds stock of its own; move or remove that stock before adding variations."),
          QStringLiteral("The item holds stock of its own; move or remove that stock before adding variations.")}},
        {QStringLiteral("parent_has_no_stock"), {{}, QStringLiteral("The item has no stock on hand to give to a variation.")}},
        {QStringLiteral("folder_too_deep"),
         {QStringLiteral("%1 would be nested too deep: folders go at most five levels."),
          QStringLiteral("Folders go at most five levels deep.")}},
        {QStringLiteral("folder_cycle"),
         {QStringLiteral("%1 cannot go inside itself or one of its own subfolders."),
          QStringLiteral("A folder cannot go inside itself or one of its own subfolders.")}},
        {QStringLiteral("same_inventory"), {{}, QStringLiteral("Choose a different inventory to move the stock to.")}},
        {QStringLiteral("cart_empty"), {{}, QStringLiteral("The transfer cart is empty.")}},
        {QStringLiteral("job_closed"),
         {QStringLiteral("The job %1 is closed and takes no more materials."),
          QStringLiteral("That job is closed and takes no more materials.")}},
        {QStringLiteral("invalid_job_name"), {{}, QStringLiteral("Enter a job name.")}},
        {QStringLiteral("job_closed_materials"),
         {QStringLiteral("The job %1 is closed; its materials can no longer be changed."),
          QStringLiteral("That job is closed; its materials can no longer be changed.")}},
        {QStringLiteral("stock_material_line"),
         {QStringLiteral("%1 came from stock; undo its stock change in the history instead."),
          QStringLiteral("That line came from stock; undo its stock change in the history instead.")}},
        {QStringLiteral("material_line_not_found"),
         {{}, QStringLiteral("That material line is no longer there; someone may have removed it.")}},
        {QStringLiteral("invalid_name"), {{}, QStringLiteral("Enter a name.")}},
        {QStringLiteral("name_too_long"), {{}, QStringLiteral("That name is too long: use at most 120 characters.")}},
        {QStringLiteral("invalid_rows"), {{}, QStringLiteral("The import held no rows the server could read. Nothing was changed.")}},
        {QStringLiteral("invalid_email"), {{}, QStringLiteral("Enter a valid e-mail address.")}},
        {QStringLiteral("invalid_role"), {{}, QStringLiteral("That role is not valid: choose Admin or Staff.")}},
        {QStringLiteral("invalid_permissions"), {{}, QStringLiteral("Those permissions are not valid.")}},
        {QStringLiteral("not_member"), {{}, QStringLiteral("One of the people chosen is not a member of this inventory.")}},
        {QStringLiteral("already_member"), {{}, QStringLiteral("That person is already a member.")}},
        {QStringLiteral("last_admin"), {{}, QStringLiteral("Cannot remove or demote the last admin.")}},
        {QStringLiteral("grant_admin_only"), {{}, QStringLiteral("Only admins may grant the right to manage the team.")}},
        {QStringLiteral("grant_not_held"), {{}, QStringLiteral("You can only grant permissions you hold yourself.")}},
        {QStringLiteral("invite_not_found"), {{}, QStringLiteral("No invite matches that token. Check it, or ask for a new invite.")}},
        {QStringLiteral("invite_expired"), {{}, QStringLiteral("This invite has expired. Ask for a new one.")}},
        {QStringLiteral("invite_used"), {{}, QStringLiteral("This invite has already been used.")}},
        {QStringLiteral("count_not_found"),
         {{}, QStringLiteral("That stock count is no longer open; someone may have discarded it.")}},
        {QStringLiteral("count_applied"),
         {{}, QStringLiteral("This count has already been applied. Nothing was applied again.")}},
        {QStringLiteral("count_changed"),
         {QStringLiteral("Stock of %1 changed since it was counted. Nothing was applied."),
          QStringLiteral("Stock changed since it was counted. Nothing was applied.")}},
        {QStringLiteral("count_empty"), {{}, QStringLiteral("Nothing has been counted yet. Scan or type an item first.")}},
        {QStringLiteral("count_variations"),
         {QStringLiteral("%1 has variations; count each variation by its own code."),
          QStringLiteral("This item has variations; count each variation by its own code.")}},
        {QStringLiteral("not_in_count"),
         {QStringLiteral("%1 is not in the folder being counted. Nothing was counted."),
          QStringLiteral("That item is not in the folder being counted. Nothing was counted.")}},
        {QStringLiteral("item_deleted"),
         {QStringLiteral("%1 has been deleted. Nothing was counted."),
          QStringLiteral("That item has been deleted. Nothing was counted.")}},
        {QStringLiteral("unknown_code"), {{}, QStringLiteral("No item has that code. Nothing was counted.")}},
        {QStringLiteral("invalid_code"), {{}, QStringLiteral("That is not an item code (empty, or longer than 200 characters).")}},
        {QStringLiteral("invite_email_mismatch"),
         {{}, QStringLiteral("This invite was sent to a different e-mail address. Sign in with that address.")}},
        {QStringLiteral("invalid_history_filter"), {{}, QStringLiteral("That history filter is not one this version knows.")}},
        // Undo of a stock change, a transfer or an import.
        {QStringLiteral("undo_of_undo"), {{}, QStringLiteral("An undo cannot itself be undone; make the change again instead.")}},
        {QStringLiteral("not_undoable"),
         {{}, QStringLiteral("This change cannot be undone on its own; a transfer is undone from its receipt.")}},
        {QStringLiteral("item_gone"),
         {{}, QStringLiteral("The item was deleted or moved to another inventory, so its change cannot be undone.")}},
        {QStringLiteral("undo_expired"),
         {{}, QStringLiteral("You can undo your own changes for 24 hours; ask an admin to undo this one.")}},
        {QStringLiteral("already_undone"), {{}, QStringLiteral("This was already undone.")}},
        {QStringLiteral("undo_below_zero"),
         {{}, QStringLiteral("Undoing it would take the stock below zero: the units have been used since.")}},
        {QStringLiteral("undo_job_closed"),
         {QStringLiteral("The job %1 is closed and keeps its materials, so this cannot be undone."),
          QStringLiteral("The job is closed and keeps its materials, so this cannot be undone.")}},
        {QStringLiteral("transfer_lines_gone"),
         {QStringLiteral("Cannot undo the transfer: the destination no longer holds %1. Nothing was changed."),
          QStringLiteral("Cannot undo the transfer: the destination no longer holds all of its lines. Nothing was changed.")}},
        {QStringLiteral("import_lines_gone"),
         {QStringLiteral("Cannot undo the import: the stock it booked is no longer there for %1. Nothing was changed."),
          QStringLiteral("Cannot undo the import: some of the stock it booked is no longer there. Nothing was changed.")}},
        {QStringLiteral("nothing_to_undo"), {{}, QStringLiteral("There are no stock changes left to undo.")}},
        {QStringLiteral("invalid_event"),
         {{}, QStringLiteral("That stock change is not your removal of this item, so the material line was not recorded.")}},
    };
    return table;
}

// A failure naming a missing table or procedure keeps its technical text, so the screens'
// migration hints (which match on it) still apply and still make sense beside it.
bool namesMissingSchema(const supa::BackendError& e) {
    // PGRST202 and PGRST205 are PostgREST's codes for a function or table it does not know; 42P01
    // and 42883 are PostgreSQL's for an undefined table or function. The message test covers
    // errors that carry the same wording under another code or none.
    const QString& c = e.code();
    return c == QLatin1String("PGRST202") || c == QLatin1String("PGRST205") || c == QLatin1String("42P01")
           || c == QLatin1String("42883") || e.message().contains(QLatin1String("Could not find the"));
}

// The order of the checks decides the result. A missing table or procedure comes first so that no
// later step replaces its technical text; codes raised by the procedures come next because they
// say the most; general database codes and the server's availability follow.
QString backendSentence(const supa::BackendError& e) {
    if (namesMissingSchema(e))
        return e.toString();
    const QString& code = e.code();
    const QString& message = e.message();

    // P0001 is what PostgreSQL reports for an exception raised without a code of its own. An empty
    // code is let in too, so that an error carrying just a message is still read.
    if (code == QLatin1String("P0001") || code.isEmpty()) {
        // Splits "not_found: Claw Hammer" into the key not_found and the name Claw Hammer. An
        // ordinary sentence does not match, since a space or capital cannot be part of the key.
        // The dot option lets the text after the colon run over several lines.
        static const QRegularExpression raised(QStringLiteral("^([a-z][a-z_]*)(?::\\s*(.*))?$"),
                                               QRegularExpression::DotMatchesEverythingOption);
        const auto m = raised.match(message.trimmed());
        if (m.hasMatch()) {
            const QString key = m.captured(1);
            const QString name = m.captured(2).trimmed();
            // What follows this code is a list of items with numbers, not one name, so it cannot
            // go through the table.
            if (key == QLatin1String("insufficient_stock"))
                return stockSentence(name);
            // The missing permission may stand after the colon or in the details; the message is
            // preferred.
            if (key == QLatin1String("forbidden"))
                return forbiddenSentence(name.isEmpty() ? e.details() : name);
            // An unknown key is no dead end: control leaves this block and the checks below still
            // see the code, the status and the message.
            const auto it = codeSentences().constFind(key);
            if (it != codeSentences().cend())
                return name.isEmpty() || it->withName.isEmpty() ? it->plain : it->withName.arg(name);
        }
    }
    // The same two tests as in isRefusal, which also covers "forbidden". Keep them alike, or a
    // refusal shown to the user would not reach the observer.
    if (code == QLatin1String("42501") || message.contains(QLatin1String("row-level security")))
        return kNoRight;
    // PostgREST sends this when a single row was asked for and the result was not exactly one row;
    // it is presented as a record that has gone.
    if (code == QLatin1String("PGRST116"))
        return kGone;
    // 23505 is PostgreSQL's unique violation, a second row with a value that must be unique. 23503
    // below is its foreign-key violation, a reference to a row that does not exist.
    if (code == QLatin1String("23505"))
        return QStringLiteral("Something with that name or code already exists; choose another.");
    if (code == QLatin1String("23503"))
        return QStringLiteral("It refers to something that is no longer there; reload and try again.");
    // Deadlock and serialisation failure: PostgreSQL has rolled the transaction back, so the
    // promise that nothing was changed holds and a retry can succeed.
    if (code == QLatin1String("40P01") || code == QLatin1String("40001"))
        return kBusy;
    // Codes beginning with 08 are PostgreSQL's connection exceptions, and the three PGRST codes
    // are PostgREST failing to connect to its database.
    if (e.status() == 503 || code.startsWith(QLatin1String("08")) || code == QLatin1String("PGRST000")
        || code == QLatin1String("PGRST001") || code == QLatin1String("PGRST002"))
        return kAway;
    // With no rule left, the server's own words are shown; an empty message would leave the user
    // with a blank notice, hence the fallback.
    return message.isEmpty() ? e.toString() : message;
}

// A body that is not a JSON object turns into an empty one, so the loop finds nothing and the
// status decides.
QString functionSentence(const supa::FunctionsHttpError& e) {
    const QJsonObject body = e.body().toObject();
    // The first key with non-empty text wins, in this order. A value that is not a string reads as
    // empty and is passed over, so {"error": {}, "msg": "Too large"} gives "Too large".
    for (const char* key : {"message", "error", "msg"}) {
        const QString text = body.value(QLatin1String(key)).toString();
        if (!text.isEmpty())
            return text;
    }
    // Reached when the body offered no text; a 503 with a message of its own shows that message
    // instead.
    if (e.status() == 503)
        return kAway;
    return QStringLiteral("The server function failed (HTTP %1).").arg(e.status());
}

}  // namespace

// Each error family has its own handler because each carries its facts differently: a host, a
// code, a status or a body. A null pointer gives an empty string.
QString failureSentence(std::exception_ptr error) {
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const supa::BackendError& e) {
        noteIfRefusal(e);
        return backendSentence(e);
    } catch (const supa::NetworkError& e) {
        // The host stored in the error is preferred; the one in the message is a substitute for
        // when that field is empty.
        return networkSentence(e.host().isEmpty() ? hostFromMessage(e.message()) : e.host(), e.mayHaveArrived());
    } catch (const supa::AuthError& e) {
        // A connection failure during sign-in arrives as an AuthError marked by this code, so it
        // is sent to the same wording as other network failures. Its host can come just from the
        // message here.
        if (e.code() == QLatin1String("network_error"))
            return networkSentence(hostFromMessage(e.message()));
        if (e.status() == 503)
            return kAway;
        return e.message().isEmpty() ? e.toString() : e.message();
    } catch (const supa::FunctionsHttpError& e) {
        return functionSentence(e);
    } catch (const supa::StorageError& e) {
        if (e.status() == 503)
            return kAway;
        return e.message().isEmpty() ? e.toString() : e.message();
    } catch (const supa::Error& e) {
        // Takes the library's errors not handled above, so it has to stay below the specific
        // handlers and above std::exception.
        return e.message().isEmpty() ? e.toString() : e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

// Gives the bare key for code that acts on it: "forbidden: manage_items" returns manage_items, and
// a plain "forbidden" returns the trimmed details. An empty result can mean another kind of error
// or a refusal that names nothing, including one reported just by code 42501.
QString refusedPermission(std::exception_ptr error) {
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const supa::BackendError& e) {
        static const QRegularExpression forbidden(QStringLiteral("^forbidden(?::\\s*(.*))?$"));
        const auto m = forbidden.match(e.message().trimmed());
        if (m.hasMatch())
            return (m.captured(1).isEmpty() ? e.details() : m.captured(1)).trimmed();
    } catch (...) {
    }
    // Other exceptions are swallowed above and end here, so asking about any error is allowed and
    // does not throw it back at the caller.
    return {};
}

// Lets callers that hold just the exception pointer ask the same question as the overload for
// BackendError, which does the actual test. Null and other exception types answer false.
bool namesMissingSchema(std::exception_ptr error) {
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const supa::BackendError& e) {
        return namesMissingSchema(e);
    } catch (...) {
    }
    return false;
}

// Two sources are tried: JSON in the details, then the text of the message. An empty list does not
// prove there was enough stock, because an insufficient_stock error whose lines cannot be read
// gives one too.
QList<ShortStockLine> shortStockLines(std::exception_ptr error) {
    QList<ShortStockLine> out;
    if (!error)
        return out;
    try {
        std::rethrow_exception(error);
    } catch (const supa::BackendError& e) {
        static const QRegularExpression head(QStringLiteral("^insufficient_stock(?::\\s*(.*))?$"),
                                             QRegularExpression::DotMatchesEverythingOption);
        const auto m = head.match(e.message().trimmed());
        if (!m.hasMatch())
            return out;
        // The detail lists the lines with their ids; the message names them otherwise.
        const QJsonArray listed = QJsonDocument::fromJson(e.details().toUtf8()).array();
        // Details that are not a JSON array parse to an empty one, so this loop is skipped and the
        // message is read instead.
        for (const QJsonValue& v : listed) {
            const QJsonObject o = v.toObject();
            ShortStockLine line;
            line.itemId = o.value(QLatin1String("item_id")).toString();
            line.name = o.value(QLatin1String("name")).toString();
            // A missing field, or one that is not a whole JSON number, reads as 0 here and in the
            // next line.
            line.onHand = o.value(QLatin1String("on_hand")).toInteger();
            line.requested = o.value(QLatin1String("requested")).toInteger();
            // An entry with neither id nor name could not be matched to an item or shown, so it is
            // dropped.
            if (!line.itemId.isEmpty() || !line.name.isEmpty())
                out.append(line);
        }
        // The lines from the details are not mixed with those from the message, which would list
        // the same items twice.
        if (!out.isEmpty())
            return out;
        static const QRegularExpression named(
            QStringLiteral("(.+?) \\((-?\\d+) on hand, (-?\\d+) requested\\)(?:;\\s*|,\\s*|$)"));
        // Lines found this way carry no item id, so callers have to cope with an empty one. "Claw
        // Hammer (4 on hand, 5 requested)" gives that name with 4 and 5.
        auto it = named.globalMatch(m.captured(1));
        while (it.hasNext()) {
            const auto n = it.next();
            ShortStockLine line;
            line.name = n.captured(1).trimmed();
            // Digits too large for 64 bits convert to 0 rather than failing.
            line.onHand = n.captured(2).toLongLong();
            line.requested = n.captured(3).toLongLong();
            out.append(line);
        }
    } catch (...) {
    }
    return out;
}

// The prefix is joined on directly, so it has to bring its own space or colon. The technical text
// goes along as the details, and the duration is the declared default.
void showFailureNotice(const QString& prefix, std::exception_ptr error) {
    showFailureNotice(prefix + failureSentence(error), errorText(error));
}

void showFailureNotice(const QString& text, const QString& details, int durationMs) {
    // Without a notice service the failure is silently not shown, so this may be called where no
    // user interface is set up.
    Notices* notices = uiServices().notices;
    if (!notices)
        return;
    Notice n;
    n.text = text;
    n.durationMs = durationMs;
    // A failure whose sentence is already its whole text has nothing more to copy.
    if (!text.endsWith(details)) {
        // Empty details do not get here either, since each text ends with the empty string; the
        // button appears just when there is something to copy.
        n.actionLabel = QStringLiteral("Details");
        // The details are captured by value because the button may be pressed long after this call
        // has returned. The clipboard is looked up at that moment, and a missing one makes the
        // press do nothing.
        n.onAction = [details]() {
            if (Clipboard* clipboard = uiServices().clipboard)
                clipboard->setText(details);
        };
    }
    notices->show(n);
}

namespace {
// Failed shared values read the same as a screen's error text, in the application and in
// every test, without each having to install it.
const bool kFormatterInstalled = (state::setErrorFormatter(&errorText), state::setFailureFormatter(&failureSentence), true);
}  // namespace

}  // namespace corvane
