// Walks every order dialog in its usual states and checks that none cuts a text off; with
// KORVILA_SCREENSHOT_DIR set (scripts/screenshots.sh) it also renders each one to a PNG file.

#include "OrdersTestSupport.h"
#include "support/TextFit.h"
#include "ui/KorvilaTheme.h"
#include "workspace/BatchOrderDialog.h"
#include "workspace/CylinderForm.h"
#include "workspace/DeliveryChangeDialog.h"
#include "workspace/EditOrderDialog.h"
#include "workspace/ExchangeDialog.h"
#include "workspace/OrderActions.h"
#include "workspace/ScheduleDialogs.h"
#include "workspace/SessionRules.h"

namespace korvila::test {
namespace {

// Fixture over OrdersTest that adds one helper, which checks a dialog for cut-off texts and, only
// when a screenshot folder is named, also saves the dialog as a PNG file.
class WorkspaceScreenshotsOrders : public OrdersTest
{
protected:
    // Events are processed and 50 ms waited first, so layout and painting are done before cutTexts
    // measures anything. The name tags the failure message, and it also forms the file name:
    // "batch" becomes dir_ + "/workspace-order-batch.png".
    void shoot(QWidget* dialog, const QString& name)
    {
        QApplication::processEvents();
        QTest::qWait(50);
        // cutTexts lists every clipped text it finds. Comparing against an empty list makes the
        // failure print exactly which texts were cut.
        EXPECT_EQ(cutTexts(*dialog), QStringList()) << name.toStdString();
        // Without the environment variable the check above still runs, and only the PNG is
        // skipped.
        if (!dir_.isEmpty()) {
            EXPECT_TRUE(savePng(dialog, dir_ + QStringLiteral("/workspace-order-%1.png").arg(name)));
        }
    }
    // Read once when the fixture is built. It is empty when the variable is unset, and that is
    // what turns saving off.
    QString dir_ = qEnvironmentVariable("KORVILA_SCREENSHOT_DIR");
};

TEST_F(WorkspaceScreenshotsOrders, Dialogs)
{
    // The theme goes on before any dialog is built, so fonts and margins match the application
    // when texts are measured for clipping.
    korvilaTheme(ensureApplication());
    Scenario scenario;
    // The arguments are an id, a day of the month and a quota. The quota reading follows from
    // WorkspacePageTest, where schedule("s10", 10, 40) with three orders shows "3 / 40 TABUNG".
    scenario.schedule("s3", 3, 20);
    scenario.schedule("s7", 7, 40);
    scenario.schedule("s10", 10, 40);
    scenario.schedule("s14", 14, 30);
    const auto early = scenario.order("s3", {"Siti Aminah", "Made Wirawan", "Sutrisno"}, true);
    // Only the first early order is picked up, so early[1] and early[2] are still waiting when
    // carry(5) moves waiting orders on. That is what makes the later pickup of early[1] a carried
    // one.
    scenario.pickup(early[0], 3);
    scenario.carry(5);
    const auto today =
        scenario.order("s7", {"Ayu Lestari", "I Gede Putra", "Fransiska Bota", "Siti Badriah"});
    // today[0] is picked up here, which is why the edit dialog below shows the picked-up state.
    scenario.pickup(today[0], 7);
    scenario.order("s10", {"Baiq Nurul", "Agustinus Tay", "Siti Rahmah"}, true, true);
    // Seeding stores the ledger and refreshes the session. Every dialog below reads
    // session_->ledger(), so this must come first.
    seed(scenario);

    {
        // host_ is the parent, but each block deletes its dialog itself, so the next dialog opens
        // over a bare host.
        auto* dialog = new BatchOrderDialog(session_, "s7", orderMessage, host_);
        present(dialog);
        // keyClicks types key by key and emits textEdited, which setText does not. This lets the
        // dialog's name handling and suggestions run as they would for a user.
        QTest::keyClicks(test::find<QLineEdit>(dialog, "customer-name-0"), "budi santoso");
        test::find<QLineEdit>(dialog, "customer-nik-0")->setText("3201010101900001");
        test::find<QLineEdit>(dialog, "customer-quantity-0")->setText("2");
        test::find<QPushButton>(dialog, "customer-paid-0")->setChecked(true);
        dialog->addRow();
        QTest::keyClicks(test::find<QLineEdit>(dialog, "customer-name-1"), "siti");
        // Row 1 gets the same NIK as row 0, so the shot includes whatever the dialog shows for a
        // repeated NIK.
        test::find<QLineEdit>(dialog, "customer-nik-1")->setText("3201010101900001");
        dialog->addRow();
        QTest::keyClicks(test::find<QLineEdit>(dialog, "customer-name-2"), "sut");
        // at(0) needs the seeded ledger to yield at least one suggestion for "sut". An empty list
        // here would not give a usable element.
        dialog->pickCustomer(2, dialog->suggestionsOf(2).at(0));
        shoot(dialog, "batch");
        // A row without a name: marked at the row, which takes the focus.
        dialog->addRow();
        // Row 3 gets a quantity but no name, which is the invalid row the existing comment
        // describes.
        test::find<QLineEdit>(dialog, "customer-quantity-3")->setText("2");
        // Ctrl+Return is sent from row 0 even though the fault is in row 3, so the shot shows the
        // focus moving away to the faulty row.
        QTest::keyClick(test::find<QLineEdit>(dialog, "customer-name-0"), Qt::Key_Return,
                        Qt::ControlModifier);
        shoot(dialog, "batch-row-error");
        test::find<QLineEdit>(dialog, "customer-name-3")->setText("YUNI");
        // Escape with rows filled in asks whether to discard. modal() may return null, and then
        // the question shot is skipped instead of failing the test.
        QTest::keyClick(test::find<QLineEdit>(dialog, "customer-name-3"), Qt::Key_Escape);
        if (QDialog* question = modal("discard-orders-dialog")) {
            shoot(question, "batch-discard");
            question->reject();
        }
        delete dialog;
    }
    {
        auto* dialog = new NewSchedulesDialog(host_, session_->today(), session_->ledger());
        present(dialog);
        dialog->setMonth(2026, 4);
        test::find<QLineEdit>(dialog, "schedule-dates")->setText("2, 9, 16, 23");
        shoot(dialog, "new-schedules");
        delete dialog;
    }
    {
        // Built with no session or ledger, so it shows the quantity dialog on its own.
        auto* dialog =
            new QuantityDialog(host_, QStringLiteral("Kuota 10/3/2026"), {}, 40, QStringLiteral("Lanjut"));
        present(dialog);
        shoot(dialog, "quota");
        delete dialog;
    }
    {
        auto* dialog = new EditOrderDialog(session_, session_->ledger()->unit(today[0]), orderMessage, host_);
        present(dialog);
        shoot(dialog, "edit-picked-up");
        delete dialog;
    }
    {
        // today[1] is not picked up, which gives the exchange dialog an ordinary order as its
        // source.
        auto* dialog = new ExchangeDialog(session_, session_->ledger()->unit(today[1]), orderMessage, host_);
        present(dialog);
        test::find<QLineEdit>(dialog, "exchange-search")->setText("a");
        shoot(dialog, "exchange-search");
        // back() requires the search for "a" to have produced at least one candidate.
        dialog->choosePartner(dialog->candidates().back());
        shoot(dialog, "exchange-targets");
        // Setting both targets to s14 (quota 30) gives the state the "exchange-capacity" shot is
        // named for.
        dialog->setTargets("s14", "s14");
        shoot(dialog, "exchange-capacity");
        delete dialog;
    }
    // One dialog for each mode on s10, whose orders were created with both trailing flags set.
    for (bool dateOnly : {true, false}) {
        auto* dialog = new DeliveryChangeDialog(session_, "s10", orderMessage, dateOnly, host_);
        present(dialog);
        // Day 17 has no schedule in this scenario, so the new date differs from every existing
        // one.
        dialog->setNewDate(march(17));
        shoot(dialog, dateOnly ? "delivery-date" : "delivery-reschedule");
        delete dialog;
    }
    // Each flow below is a coroutine. It opens its modal and waits; the test finds the modal,
    // shoots it and rejects it, then runTask drives the task to its end, so no dialog is left over
    // for the next flow.
    OrderActions flows(host_, session_, orderMessage);
    {
        // early[1] was carried by carry(5), which is what gives the "pickup-carry" shot.
        auto picking = flows.pickup(session_->ledger()->unit(early[1]));
        QDialog* dialog = modal("pickup-dialog");
        // ASSERT stops the test here if the flow opened no dialog, because everything after would
        // use a null pointer.
        ASSERT_TRUE(dialog);
        shoot(dialog, "pickup-carry");
        dialog->reject();
        // Rejecting only answers the dialog. The task still has to finish before the next flow
        // starts.
        runTask(std::move(picking));
    }
    {
        auto cancelling = flows.cancel(session_->ledger()->unit(today[2]));
        QDialog* dialog = modal("cancel-order-dialog");
        ASSERT_TRUE(dialog);
        shoot(dialog, "cancel");
        dialog->reject();
        runTask(std::move(cancelling));
    }
    {
        auto picking = flows.pickup(session_->ledger()->unit(today[1]));
        QDialog* dialog = modal("pickup-dialog");
        ASSERT_TRUE(dialog);
        shoot(dialog, "pickup");
        dialog->reject();
        runTask(std::move(picking));
    }
    {
        // The cancel above was rejected, so today[2] is still an open order that can be
        // rescheduled.
        auto moving = flows.reschedule(session_->ledger()->unit(today[2]));
        QDialog* dialog = modal("reschedule-dialog");
        ASSERT_TRUE(dialog);
        shoot(dialog, "reschedule");
        dialog->reject();
        runTask(std::move(moving));
    }
}

// The aids of a delivery day: NIK warnings and counts with a monthly limit, the question past the
// limit, the receipt of a short delivery and the restore of a cancelled order.
TEST_F(WorkspaceScreenshotsOrders, DeliveryDayAids)
{
    korvilaTheme(ensureApplication());
    Scenario scenario;
    scenario.schedule("s7", 7, 40);
    scenario.schedule("s14", 14, 30);
    const auto today = scenario.order("s7", {"Ayu Lestari", "I Gede Putra"}, true, true);
    seed(scenario);
    // The rules object makes direct ledger edits outside any dialog, each through session_->save.
    const OrderRules rules = rulesFor(*session_);
    const Day day = session_->today();
    // A quantity of 2 under this NIK already counts against the monthly limit that is set to 2
    // below.
    const std::vector<CustomerOrderDraft> drafts{
        CustomerOrderDraft({.name = "BUDI SANTOSO", .quantity = 2, .nik = "3201011203950007"})};
    ASSERT_TRUE(runTask(session_->save([&](const LedgerPtr& l) {
        // expectedRevision is the revision the lambda receives, so the edit applies only to the
        // ledger it was computed from.
        return rules.addBatch(
            l, {.expectedRevision = l->revision(), .today = day, .scheduleId = "s7", .drafts = drafts});
    })));
    {
        auto* dialog = new BatchOrderDialog(session_, "s7", orderMessage, host_);
        present(dialog);
        // With a limit of 2 and 2 already ordered under the saved NIK, picking that customer again
        // goes past the limit. That is what brings up the question below.
        dialog->setMonthlyLimit(2);
        QTest::keyClicks(test::find<QLineEdit>(dialog, "customer-name-0"), "bud");
        // "bud" matches the customer added by the batch above, so suggestionsOf(0) is not empty.
        dialog->pickCustomer(0, dialog->suggestionsOf(0).at(0));
        dialog->addRow();
        QTest::keyClicks(test::find<QLineEdit>(dialog, "customer-name-1"), "wayan");
        QTest::keyClicks(test::find<QLineEdit>(dialog, "customer-nik-1"), "9901014003950000");
        shoot(dialog, "batch-nik-aids");
        QTest::keyClick(test::find<QLineEdit>(dialog, "customer-name-0"), Qt::Key_Return,
                        Qt::ControlModifier);
        // The limit question may not appear; when it does not, only its shot is skipped.
        if (QDialog* question = modal("nik-limit-dialog")) {
            shoot(question, "batch-nik-limit");
            question->reject();
        }
        // The batch dialog is closed as rejected before it is deleted, so nothing is saved from
        // it.
        dialog->done(QDialog::Rejected);
        delete dialog;
    }
    {
        auto* dialog = new EditOrderDialog(session_, session_->ledger()->unit(today[0]), orderMessage, host_);
        present(dialog);
        dialog->setMonthlyLimit(2);
        auto* nik = test::find<QLineEdit>(dialog, "edit-order-nik");
        // The field takes the focus first so the typed keys reach it. The NIK typed is the one
        // saved earlier.
        nik->setFocus();
        QTest::keyClicks(nik, "3201011203950007");
        shoot(dialog, "edit-nik-aids");
        delete dialog;
    }
    {
        auto* dialog = new ExchangeDialog(session_, session_->ledger()->unit(today[0]), orderMessage, host_);
        present(dialog);
        QTest::keyClicks(test::find<QLineEdit>(dialog, "exchange-search"), "3201013202950007");
        shoot(dialog, "exchange-nik-warning");
        delete dialog;
    }
    {
        auto* dialog = new ReceiptForm(40, QStringLiteral("7/3/2026"), host_);
        present(dialog);
        auto* received = test::find<QLineEdit>(dialog, "cylinder-received");
        // Selecting all first makes the typed "35" replace the field's text rather than add to it.
        received->selectAll();
        QTest::keyClicks(received, "35");
        shoot(dialog, "receipt-short");
        // The typed "0" goes in after "35", giving "350". That is more than the 40 the form was
        // built with, and Return submits it, which gives the too-many state.
        QTest::keyClicks(received, "0");
        QTest::keyClick(received, Qt::Key_Return);
        shoot(dialog, "receipt-too-many");
        delete dialog;
    }
    {
        // A copy of the id, so the lambda works on a stable string.
        const std::string id = today[1];
        ASSERT_TRUE(runTask(session_->save([&](const LedgerPtr& l) {
            // Both the ledger revision and the unit's own revision are expected, so the cancel
            // applies only to the unit as it was read.
            return rules.cancelOrder(l, {.expectedRevision = l->revision(),
                                         .expectedUnitRevision = l->unit(id)->revision(),
                                         .unitId = id});
        })));
        OrderActions flows(host_, session_, orderMessage);
        // Restoring needs a cancelled unit, which is why the cancel above runs first.
        auto restoring = flows.restore(session_->ledger()->unit(id));
        QDialog* dialog = modal("restore-order-dialog");
        ASSERT_TRUE(dialog);
        shoot(dialog, "restore");
        dialog->reject();
        runTask(std::move(restoring));
    }
}

} // namespace
} // namespace korvila::test
