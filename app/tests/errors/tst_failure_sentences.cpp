// Failures in the words a person reads: every code the database procedures raise, the
// backend's own refusals, and failures that never reached the server.

#include "core/error_text.h"
#include "fake_services.h"

#include <supa/errors.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

using namespace corvane;

namespace {

// make_exception_ptr stores the static type E, so callers must pass the concrete error class.
// Passing a base type would slice the object, and handlers for the derived class would no longer
// match it.
template <typename E>
std::exception_ptr failure(E e) {
    return std::make_exception_ptr(std::move(e));
}

// P0001 is the SQLSTATE PostgreSQL gives to a plain "raise exception", so the meaning of such a
// failure lies in its message. The details stay empty here; rows that need them build the error
// directly.
supa::BackendError raised(const QString& message) {
    return supa::BackendError(message, QStringLiteral("P0001"), {}, {}, 400);
}

// Every code a migration raises ("raise exception 'code" or "'code: %'").
QSet<QString> codesInMigrations() {
    // A set, because several migrations may raise the same code and each needs checking only once.
    QSet<QString> codes;
    // The path is compiled in through a macro. A directory that does not exist gives an empty file
    // list rather than an error, which is why the caller checks for a known code first.
    const QDir dir(QStringLiteral(CORVANE_MIGRATIONS_DIR));
    // The capture stops at the first character outside letters, digits and underscore, so "raise
    // exception 'not_found: %'" yields "not_found". The \s+ also lets the statement break across
    // lines, and the case option accepts RAISE EXCEPTION.
    static const QRegularExpression re(QStringLiteral("raise\\s+exception\\s+'([a-z][a-z0-9_]*)"),
                                       QRegularExpression::CaseInsensitiveOption);
    // Reads the .sql files directly in the directory; subdirectories are not entered.
    for (const QString& name : dir.entryList({QStringLiteral("*.sql")}, QDir::Files)) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        auto it = re.globalMatch(QString::fromUtf8(f.readAll()));
        while (it.hasNext())
            codes.insert(it.next().captured(1));
    }
    return codes;
}

// The bare code is what gets compared with the migrations, while the message is what goes into the
// error. They differ when a name follows, as in "not_found" and "not_found: Claw Hammer".
struct CodeCase {
    const char* code;
    const char* message;  // as the procedure raises it
    // Compared in full, so any change of wording, even of punctuation, has to be made here too.
    const char* sentence;
};

// One row per raised code; a code raised with a name has its named form here.
const CodeCase kCodes[] = {
    {"forbidden", "forbidden", "You do not have permission to do that in this inventory."},
    {"not_authenticated", "not_authenticated", "You are signed out. Sign in again, then retry."},
    {"not_found", "not_found: Claw Hammer", "Claw Hammer is no longer there; someone may have deleted it."},
    {"job_not_found", "job_not_found", "That job is no longer there; someone may have deleted it."},
    {"duplicate_request", "duplicate_request",
     "This change was already sent for something else. Nothing was changed; try again."},
    {"request_id_required", "request_id_required", "The request carried no request id. Nothing was changed."},
    {"invalid_argument", "invalid_argument", "The request was not valid. Nothing was changed."},
    {"invalid_quantity", "invalid_quantity", "That quantity is not valid: use a whole number the stock can hold."},
    {"insufficient_stock", "insufficient_stock: Claw Hammer (4 on hand, 5 requested)",
     "Not enough stock of Claw Hammer: 4 on hand, 5 requested."},
    {"invalid_folder", "invalid_folder: Claw Hammer", "The folder chosen for Claw Hammer is not in that inventory any more."},
    {"invalid_parent", "invalid_parent", "The parent item is not in this inventory, or is itself a variation."},
    {"has_variations", "has_variations: Drill", "Drill has variations; change the stock of a variation instead."},
    {"parent_has_stock", "parent_has_stock: Drill",
     "Drill holds stock of its own; move or remove that stock before adding variations."},
    {"parent_has_no_stock", "parent_has_no_stock", "The item has no stock on hand to give to a variation."},
    {"folder_too_deep", "folder_too_deep: Bin 6", "Bin 6 would be nested too deep: folders go at most five levels."},
    {"folder_cycle", "folder_cycle: Bins", "Bins cannot go inside itself or one of its own subfolders."},
    {"same_inventory", "same_inventory", "Choose a different inventory to move the stock to."},
    {"cart_empty", "cart_empty", "The transfer cart is empty."},
    {"job_closed", "job_closed: Smith Kitchen", "The job Smith Kitchen is closed and takes no more materials."},
    {"job_closed_materials", "job_closed_materials: Smith Kitchen",
     "The job Smith Kitchen is closed; its materials can no longer be changed."},
    {"stock_material_line", "stock_material_line: Claw Hammer",
     "Claw Hammer came from stock; undo its stock change in the history instead."},
    {"material_line_not_found", "material_line_not_found",
     "That material line is no longer there; someone may have removed it."},
    {"invalid_job_name", "invalid_job_name", "Enter a job name."},
    {"invalid_name", "invalid_name", "Enter a name."},
    {"name_too_long", "name_too_long", "That name is too long: use at most 120 characters."},
    {"invalid_rows", "invalid_rows", "The import held no rows the server could read. Nothing was changed."},
    {"invalid_email", "invalid_email", "Enter a valid e-mail address."},
    {"invalid_role", "invalid_role", "That role is not valid: choose Admin or Staff."},
    {"invalid_permissions", "invalid_permissions", "Those permissions are not valid."},
    {"not_member", "not_member", "One of the people chosen is not a member of this inventory."},
    {"already_member", "already_member", "That person is already a member."},
    {"last_admin", "last_admin", "Cannot remove or demote the last admin."},
    {"grant_admin_only", "grant_admin_only", "Only admins may grant the right to manage the team."},
    {"grant_not_held", "grant_not_held", "You can only grant permissions you hold yourself."},
    {"invite_not_found", "invite_not_found", "No invite matches that token. Check it, or ask for a new invite."},
    {"invite_expired", "invite_expired", "This invite has expired. Ask for a new one."},
    {"invite_used", "invite_used", "This invite has already been used."},
    {"invite_email_mismatch", "invite_email_mismatch",
     "This invite was sent to a different e-mail address. Sign in with that address."},
    {"undo_of_undo", "undo_of_undo", "An undo cannot itself be undone; make the change again instead."},
    {"not_undoable", "not_undoable", "This change cannot be undone on its own; a transfer is undone from its receipt."},
    {"item_gone", "item_gone", "The item was deleted or moved to another inventory, so its change cannot be undone."},
    {"invalid_history_filter", "invalid_history_filter", "That history filter is not one this version knows."},
    {"undo_expired", "undo_expired", "You can undo your own changes for 24 hours; ask an admin to undo this one."},
    {"already_undone", "already_undone", "This was already undone."},
    {"undo_below_zero", "undo_below_zero", "Undoing it would take the stock below zero: the units have been used since."},
    {"undo_job_closed", "undo_job_closed: Smith Kitchen",
     "The job Smith Kitchen is closed and keeps its materials, so this cannot be undone."},
    {"transfer_lines_gone", "transfer_lines_gone: Claw Hammer, Tape",
     "Cannot undo the transfer: the destination no longer holds Claw Hammer, Tape. Nothing was changed."},
    {"import_lines_gone", "import_lines_gone: Bolt and 3 more",
     "Cannot undo the import: the stock it booked is no longer there for Bolt and 3 more. Nothing was changed."},
    {"nothing_to_undo", "nothing_to_undo", "There are no stock changes left to undo."},
    {"invalid_event", "invalid_event",
     "That stock change is not your removal of this item, so the material line was not recorded."},
    {"count_not_found", "count_not_found", "That stock count is no longer open; someone may have discarded it."},
    {"count_applied", "count_applied", "This count has already been applied. Nothing was applied again."},
    {"count_changed", "count_changed: Claw Hammer, Nails and 2 more",
     "Stock of Claw Hammer, Nails and 2 more changed since it was counted. Nothing was applied."},
    {"count_empty", "count_empty", "Nothing has been counted yet. Scan or type an item first."},
    {"count_variations", "count_variations: Work Gloves",
     "Work Gloves has variations; count each variation by its own code."},
    {"not_in_count", "not_in_count: Claw Hammer", "Claw Hammer is not in the folder being counted. Nothing was counted."},
    {"item_deleted", "item_deleted: Claw Hammer", "Claw Hammer has been deleted. Nothing was counted."},
    {"unknown_code", "unknown_code", "No item has that code. Nothing was counted."},
    {"invalid_code", "invalid_code", "That is not an item code (empty, or longer than 200 characters)."},
};

}  // namespace

// The tests wrap an error in an exception_ptr and check what is made of it; no server is involved.
// A function ending in _data fills a table, and QtTest runs the function of the same name once for
// each row. The refusal observer outlives a single call, so the test that sets it must also clear
// it.
class FailureSentencesTest : public QObject {
    Q_OBJECT

private slots:
    // Rows are labelled with the message rather than the code, so a failure report shows the exact
    // form that was raised, name included.
    void raisedCodes_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("sentence");
        for (const CodeCase& c : kCodes)
            QTest::newRow(c.message) << QString::fromUtf8(c.message) << QString::fromUtf8(c.sentence);
    }
    // Takes the text after the code into the sentence: "folder_too_deep: Bin 6" must come out as
    // "Bin 6 would be nested too deep: folders go at most five levels."
    void raisedCodes() {
        QFETCH(QString, message);
        QFETCH(QString, sentence);
        QCOMPARE(failureSentence(failure(raised(message))), sentence);
    }

    // A code a new migration raises fails here until it has its sentence and its row above.
    void everyRaisedCodeHasASentence() {
        const QSet<QString> raisedCodes = codesInMigrations();
        // Guards against an empty scan. If the directory were wrong, the loop below would have
        // nothing to check and the test would pass; the path is printed to show where it looked.
        QVERIFY2(raisedCodes.contains(QStringLiteral("insufficient_stock")), CORVANE_MIGRATIONS_DIR);
        QSet<QString> tabled;
        for (const CodeCase& c : kCodes)
            tabled.insert(QString::fromUtf8(c.code));
        // The check runs one way: each raised code needs a row, but a row whose code no migration
        // raises is not reported.
        for (const QString& code : raisedCodes) {
            QVERIFY2(tabled.contains(code), qPrintable(code + QStringLiteral(" has no row in the table")));
            // Raised bare, without a name, so codes that normally carry one must also have a
            // sentence that works without it.
            const QString sentence = failureSentence(failure(raised(code)));
            // A failure with no sentence of its own falls back to the server's words, and those
            // would contain the code. Finding the code in the result therefore means that its
            // sentence is missing.
            QVERIFY2(!sentence.contains(code), qPrintable(code + QStringLiteral(" reads as: ") + sentence));
        }
    }

    // Covers what the code table cannot: other error classes, SQLSTATE and PostgREST codes, and
    // refusals whose details matter. Columns that a form has no use for are still filled, with an
    // empty string or 0, because each row must supply all six.
    void failureForms_data() {
        QTest::addColumn<int>("form");  // 0 backend, 1 network, 2 auth, 3 network after sending
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("details");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("sentence");
        // Shared by the rows where the refusal points to no particular right that has its own
        // wording.
        const QString noRight = QStringLiteral("You do not have permission to do that in this inventory.");
        // Lines are separated by "; " in the message and stay so in the sentence, but the brackets
        // around the figures become a colon: "Nails (0 on hand, 3 requested)" turns into "Nails: 0
        // on hand, 3 requested".
        QTest::newRow("several short lines")
            << 0 << "insufficient_stock: Claw Hammer (4 on hand, 5 requested); Nails (0 on hand, 3 requested)"
            << "P0001" << "" << 400 << "Not enough stock of Claw Hammer: 4 on hand, 5 requested; Nails: 0 on hand, 3 requested.";
        QTest::newRow("short without a line") << 0 << "insufficient_stock" << "P0001" << "" << 400
                                              << "There is not enough stock for that.";
        // The right is named in the details here and after the colon of the message in the next
        // row; both places have to be read.
        QTest::newRow("refusal naming the permission")
            << 0 << "forbidden" << "P0001" << "adjust_quantity" << 400
            << "You do not have permission to change stock quantities in this inventory.";
        QTest::newRow("refusal naming the permission in its message")
            << 0 << "forbidden: manage_team" << "P0001" << "" << 400
            << "You do not have permission to change roles or remove people in this inventory.";
        // Neither target_inventory here nor admin in the next row leads to a "permission to"
        // sentence; each selects wording of its own.
        QTest::newRow("refusal naming the destination") << 0 << "forbidden" << "P0001" << "target_inventory" << 400
                                                        << "You are not a member of the destination inventory.";
        QTest::newRow("refusal naming admins") << 0 << "forbidden" << "P0001" << "admin" << 400
                                               << "Only an admin of this inventory can do that.";
        // An unrecognized right gives the general sentence, so the raw identifier does not reach
        // the reader.
        QTest::newRow("refusal naming something unknown") << 0 << "forbidden" << "P0001" << "launch_rockets" << 400
                                                          << noRight;
        // 42501 is PostgreSQL's insufficient_privilege. Row-level security and missing table
        // grants both report it, so this row and the next share one sentence.
        QTest::newRow("row-level security") << 0 << "new row violates row-level security policy for table \"folders\""
                                            << "42501" << "" << 403 << noRight;
        QTest::newRow("permission denied") << 0 << "permission denied for table items" << "42501" << "" << 403 << noRight;
        // PostgREST answers PGRST116 when a single object was requested and the result is not
        // exactly one row. With 0 rows in the details, the record is reported as gone.
        QTest::newRow("no row any more") << 0 << "JSON object requested, multiple (or no) rows returned" << "PGRST116"
                                         << "The result contains 0 rows" << 406
                                         << "That record is no longer there; someone may have deleted it.";
        // The constraint name and the key value stay out of the sentence, which speaks only of a
        // name or code.
        QTest::newRow("unique violation") << 0 << "duplicate key value violates unique constraint \"items_sku_key\""
                                          << "23505" << "Key (sku)=(B-M4) already exists." << 409
                                          << "Something with that name or code already exists; choose another.";
        // A deadlock makes PostgreSQL abort the transaction, so the sentence can state that
        // nothing was changed.
        QTest::newRow("deadlock after the retries") << 0 << "deadlock detected" << "40P01" << "Process 1876 waits" << 500
                                                    << "The server was busy with another change. Nothing was changed; try again.";
        QTest::newRow("database away") << 0 << "Database client error. Retrying the connection." << "PGRST001" << "" << 503
                                       << "The server is not available right now. Nothing was changed; try again in a moment.";
        // With no sentence for 22001, the message passes through word for word, without the code.
        QTest::newRow("unknown code keeps the server's words") << 0 << "value too long for type character varying(200)"
                                                               << "22001" << "" << 400
                                                               << "value too long for type character varying(200)";
        // This form builds the error from the message alone, so the address in the sentence has to
        // come from the brackets in that text.
        QTest::newRow("network")
            << 1 << "Network request failed (127.0.0.1): Connection refused" << "" << "" << 0
            << "Cannot reach the server at 127.0.0.1. Nothing was changed; try again when you are back online.";
        // The request had already gone out, so its outcome is unknown. The sentence must not claim
        // that nothing was changed, as the row above does, and asks the reader to look before
        // repeating it.
        QTest::newRow("answer lost after sending")
            << 3 << "Network request failed (127.0.0.1): request timed out" << "" << "" << 0
            << "The connection to the server at 127.0.0.1 was lost before it answered; the change may or may not have "
               "been made. Look again before you try again.";
        QTest::newRow("auth answer") << 2 << "Invalid login credentials" << "invalid_credentials" << "" << 400
                                     << "Invalid login credentials";
        // An auth error with the code network_error reads as an unreachable server, not as a
        // refused login. The host is again taken from the brackets, here corvane.local.
        QTest::newRow("auth without a network")
            << 2 << "Network request failed (corvane.local): Host not found" << "network_error" << "" << 0
            << "Cannot reach the server at corvane.local. Nothing was changed; try again when you are back online.";
    }
    // Builds the error class chosen by form; any value other than 0, 1 and 3 ends up as an
    // AuthError. The argument order differs between classes: BackendError takes the code before
    // the status, AuthError the status before the code.
    void failureForms() {
        QFETCH(int, form);
        QFETCH(QString, message);
        QFETCH(QString, code);
        QFETCH(QString, details);
        QFETCH(int, status);
        QFETCH(QString, sentence);
        std::exception_ptr e;
        if (form == 0)
            e = failure(supa::BackendError(message, code, details, {}, status));
        else if (form == 1)
            e = failure(supa::NetworkError(message));
        else if (form == 3)
            e = failure(supa::NetworkError(message, QStringLiteral("127.0.0.1"), true));
        else
            e = failure(supa::AuthError(message, status, code));
        QCOMPARE(failureSentence(e), sentence);
        // Catches a raw exception dump leaking into the text, whichever class the failure had.
        QVERIFY(!failureSentence(e).contains(QLatin1String("Exception(")));
    }

    // The short lines of a refused stock change: from the detail's list (with the items' ids)
    // when there is one, else from the message's names.
    void shortLines_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("details");
        QTest::addColumn<QStringList>("lines");  // "id|name|on hand|requested"
        // The two raw literals join into one JSON array. Names and figures are the same in message
        // and details, so the ids i1 and i2 are what prove that the details were used.
        QTest::newRow("listed in the detail")
            << "insufficient_stock: Claw Hammer (4 on hand, 6 requested); Nails (0 on hand, 3 requested)"
            << R"([{"item_id":"i1","name":"Claw Hammer","on_hand":4,"requested":6},)"
               R"({"item_id":"i2","name":"Nails","on_hand":0,"requested":3}])"
            << QStringList{"i1|Claw Hammer|4|6", "i2|Nails|0|3"};
        // The name has brackets of its own, so only the last bracketed group may be read as the
        // figures. Messages carry no ids, hence the empty field before the first bar.
        QTest::newRow("named in the message only")
            << "insufficient_stock: Box (large) (4 on hand, 6 requested); Nails (0 on hand, 3 requested)" << ""
            << QStringList{"|Box (large)|4|6", "|Nails|0|3"};
        // An empty list has two meanings, as this row and the next show: a stock shortage that
        // names no item, or a different failure altogether.
        QTest::newRow("a short change naming nothing") << "insufficient_stock" << "" << QStringList{};
        QTest::newRow("another failure") << "invalid_quantity" << "" << QStringList{};
    }
    void shortLines() {
        QFETCH(QString, message);
        QFETCH(QString, details);
        QFETCH(QStringList, lines);
        QStringList got;
        // Each line is flattened to "id|name|on hand|requested", so a single list comparison
        // checks the values, the number of lines and their order.
        for (const ShortStockLine& l : shortStockLines(failure(supa::BackendError(message, "P0001", details, {}, 400))))
            got << QStringLiteral("%1|%2|%3|%4").arg(l.itemId, l.name).arg(l.onHand).arg(l.requested);
        QCOMPARE(got, lines);
    }

    // A refusal of rights, once put into words, tells the observer (the rights reload then).
    void refusalsAreObserved_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("observed");
        QTest::newRow("forbidden") << "forbidden" << "P0001" << true;
        QTest::newRow("forbidden with its right") << "forbidden: transfer" << "P0001" << true;
        QTest::newRow("permission denied") << "permission denied for table items" << "42501" << true;
        // The code is empty here, so the refusal has to be recognized from the message text.
        QTest::newRow("row-level security") << "new row violates row-level security policy" << "" << true;
        // This row and the next carry P0001 just as "forbidden" does, so that code alone must not
        // trigger the observer. Being the last admin or finding nothing says nothing about the
        // caller's rights.
        QTest::newRow("last admin") << "last_admin" << "P0001" << false;
        QTest::newRow("gone") << "not_found" << "P0001" << false;
    }
    void refusalsAreObserved() {
        QFETCH(QString, message);
        QFETCH(QString, code);
        QFETCH(bool, observed);
        int calls = 0;
        // The observer holds a reference to the local counter, so it must not stay registered
        // after this function returns.
        setRefusalObserver([&calls]() { ++calls; });
        failureSentence(failure(supa::BackendError(message, code, {}, {}, 403)));
        // Cleared before the first QCOMPARE, because a failing QCOMPARE returns from the function
        // at once and would otherwise leave the observer pointing at a dead local.
        setRefusalObserver(nullptr);
        QCOMPARE(calls > 0, observed);
        // The same failure once more with no observer set: putting it into words must work without
        // one.
        failureSentence(failure(supa::BackendError(message, code, {}, {}, 403)));
        QCOMPARE(calls > 0, observed);  // no observer, nothing called
    }

    // Missing tables and procedures keep the text the screens' migration hints match on.
    void missingSchemaKeepsItsText_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("code");
        // PGRST202 is PostgREST's code for a function it cannot find, and 42P01 is PostgreSQL's
        // for an undefined table.
        QTest::newRow("procedure") << "Could not find the function public.list_catalog_items(p_org_id) in the schema cache"
                                   << "PGRST202";
        QTest::newRow("table") << "relation \"public.jobs\" does not exist" << "42P01";
    }
    // The sentence must equal the technical text exactly and contain the code. Giving either code
    // a friendlier sentence would break whatever matches on that text.
    void missingSchemaKeepsItsText() {
        QFETCH(QString, message);
        QFETCH(QString, code);
        const auto e = failure(supa::BackendError(message, code, {}, {}, 404));
        QCOMPARE(failureSentence(e), errorText(e));
        QVERIFY(failureSentence(e).contains(code));
    }

    // The notice reads the sentence after the prefix; "Details" copies the technical text.
    void noticeCopiesTheDetails() {
        // showFailureNotice() receives no services as an argument, so the fake has to exist before
        // the call for the notice to land in it.
        test::FakeUiServices services;
        const auto e = failure(raised(QStringLiteral("insufficient_stock: Claw Hammer (4 on hand, 5 requested)")));
        // The prefix brings its own colon and space and is put in front of the sentence unchanged.
        showFailureNotice(QStringLiteral("Move failed: "), e);
        QCOMPARE(services.notices.shown.size(), 1);
        QCOMPARE(services.notices.shown.last().text,
                 QStringLiteral("Move failed: Not enough stock of Claw Hammer: 4 on hand, 5 requested."));
        QCOMPARE(services.notices.shown.last().actionLabel, QStringLiteral("Details"));
        // Pressing "Details" copies the errorText() of the same exception. The P0001 it contains
        // does not appear in the notice, which shows that the two texts are kept apart.
        services.notices.pressLastAction();
        QCOMPARE(services.clipboard.text(), errorText(e));
        QVERIFY(services.clipboard.text().contains(QLatin1String("P0001")));
    }
};

// Unlike the guiless variant, this creates a GUI or widgets application when the test is built
// with those Qt modules.
QTEST_MAIN(FailureSentencesTest)
#include "tst_failure_sentences.moc"
