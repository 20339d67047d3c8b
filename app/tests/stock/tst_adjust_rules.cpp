// The stock sheet's figures and confirm checks, as a table of cases.

#include "features/stock/adjust_quantity_sheet.h"

#include <QTest>

using namespace corvane;

// Runs a table of inputs through the two functions behind the stock sheet: adjustFigures, which
// works out the figures to show, and adjustConfirmError, which gives the sentence that blocks a
// confirm, or an empty string. cases_data() supplies rows and cases() feeds the same mode,
// quantity, minimum and amount to both functions, so a row pins what is shown together with what
// is refused. notesSent() covers the separate step that turns the typed note into the one sent. No
// window, server or state shared between rows is involved.
class TstAdjustRules : public QObject {
    Q_OBJECT
private slots:
    // Values are streamed in the order the columns are declared, while QFETCH finds them by name
    // and type, so a new column needs a value at the same place in each row.
    void cases_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("quantity");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("job");  // "-": not assigning; "": assigning, none chosen
        QTest::addColumn<QString>("resulting");  // "" for none
        QTest::addColumn<bool>("warn");
        QTest::addColumn<bool>("negative");
        QTest::addColumn<bool>("canAssign");
        QTest::addColumn<QString>("error");
        // cases() casts these numbers straight to AdjustMode, so they must stay equal to the
        // enum's values.
        const int add = 0, remove = 1, correct = 2;
        QTest::newRow("add 5") << add << 500 << 100 << "5" << "" << "-" << "505" << false << false << false << "";
        QTest::newRow("add nothing") << add << 5 << 0 << "" << "" << "-" << "" << false << false << false
                                     << "Enter a quantity.";
        QTest::newRow("add zero") << add << 5 << 0 << "0" << "" << "-" << "" << false << false << false
                                  << "Enter a quantity.";
        // A result of 0 warns even with a minimum of 0: 30 - 30 = 0 is low stock without being
        // negative.
        QTest::newRow("remove all, low at 0") << remove << 30 << 0 << "30" << "" << "-" << "0" << true << false << true << "";
        QTest::newRow("remove to the threshold") << remove << 30 << 40 << "30" << "" << "-" << "0" << true << false
                                                 << true << "";
        // The impossible figure is still shown, 30 - 40 = -10, and a job may still be assigned;
        // the confirm is what stops it, naming the 30 held.
        QTest::newRow("remove more than held") << remove << 30 << 40 << "40" << "" << "-" << "-10" << true << true
                                               << true << "Cannot remove more than 30.";
        QTest::newRow("remove for a job, none chosen")
            << remove << 30 << 0 << "3" << "" << "" << "27" << false << false << true
            << "Select an open job, or uncheck Assign to job.";
        QTest::newRow("remove for a job") << remove << 30 << 0 << "3" << "" << "job-1" << "27" << false << false << true
                                          << "";
        // "ok" has two characters, one short of the minimum, while the figure 480 is already
        // worked out.
        QTest::newRow("correction needs a note") << correct << 500 << 100 << "480" << "ok" << "-" << "480" << false
                                                 << false << true
                                                 << "Correction requires a note (at least 3 characters).";
        QTest::newRow("correction") << correct << 500 << 100 << "480" << "recount" << "-" << "480" << false << false
                                    << true << "";
        QTest::newRow("empty correction is refused")
            << correct << 500 << 100 << "" << "recount" << "-" << "" << false << false << false << "Enter a quantity.";
        QTest::newRow("correction to the same") << correct << 7 << 0 << "7" << "recount" << "-" << "7" << false
                                                << false << false << "Quantity is already 7.";
        // Going from 7 to 9 takes nothing out, so no job can be assigned. The job check is then
        // skipped: assigning with none chosen gives no error here, unlike the removal above.
        QTest::newRow("correction upwards hides the job")
            << correct << 7 << 0 << "9" << "recount" << "" << "9" << false << false << false << "";
        QTest::newRow("not a number") << add << 7 << 0 << "1e3" << "" << "-" << "" << false << false << false
                                      << "Enter a whole number of units, without a sign or decimals.";
        QTest::newRow("sign and decimals are not dropped")
            << remove << 7 << 0 << "-2.5" << "" << "-" << "" << false << false << false
            << "Enter a whole number of units, without a sign or decimals.";
        // Ten digits count as no amount, so the message is the one for an empty field, not the one
        // for a malformed number.
        QTest::newRow("ten digits") << add << 7 << 0 << "1234567890" << "" << "-" << "" << false << false << false
                                    << "Enter a quantity.";
        // 2147483647 + 999999999 = 3147483646 does not fit a signed 32-bit int, so the sum has to
        // be made in a wider type.
        QTest::newRow("beyond 32 bits stays exact")
            << add << 2147483647 << 0 << "999999999" << "" << "-" << "3147483646" << false << false << false << "";
    }
    void cases() {
        QFETCH(int, mode);
        QFETCH(int, quantity);
        QFETCH(int, minimum);
        QFETCH(QString, amount);
        QFETCH(QString, note);
        QFETCH(QString, job);
        QFETCH(QString, resulting);
        QFETCH(bool, warn);
        QFETCH(bool, negative);
        QFETCH(bool, canAssign);
        QFETCH(QString, error);
        const AdjustFigures f = adjustFigures(AdjustMode(mode), quantity, minimum, amount);
        QCOMPARE(f.resulting ? QString::number(*f.resulting) : QString(), resulting);
        // The warn column joins both reasons for a warning; the next check tells a negative result
        // from one that is merely low.
        QCOMPARE(f.willBeLow || f.negative, warn);
        QCOMPARE(f.negative, negative);
        QCOMPARE(f.canAssignJob, canAssign);
        AdjustCheckInput in;
        in.mode = AdjustMode(mode);
        in.quantity = quantity;
        in.minQuantity = minimum;
        in.amountText = amount;
        in.note = note;
        // "-" becomes an unchecked box with no job, while an empty string becomes a checked box
        // with no job, the state that asks for a selection.
        in.assignToJob = job != QLatin1String("-");
        in.jobId = job == QLatin1String("-") ? QString() : job;
        QCOMPARE(adjustConfirmError(in), error);
    }

    void notesSent() {
        // A blank note is sent as none at all, except for a correction, which falls back to a
        // fixed word. Other notes are trimmed, and 600 characters are cut to the limit.
        QCOMPARE(adjustNoteToSend(AdjustMode::Add, QStringLiteral("  ")), std::nullopt);
        QCOMPARE(adjustNoteToSend(AdjustMode::Correct, QString()), std::optional<QString>(QStringLiteral("correction")));
        QCOMPARE(adjustNoteToSend(AdjustMode::Remove, QStringLiteral(" used ")), std::optional<QString>(QStringLiteral("used")));
        QCOMPARE(adjustNoteToSend(AdjustMode::Add, QString(600, 'n'))->size(), maxAdjustNoteLength);
    }
};

QTEST_MAIN(TstAdjustRules)
#include "tst_adjust_rules.moc"
