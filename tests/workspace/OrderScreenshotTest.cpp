// Walks every order dialog in its usual states and checks that none cuts a text off; with
// KORVILA_SCREENSHOT_DIR set (scripts/screenshots.sh) it also renders each one to a PNG file.

#include "OrdersTestSupport.h"
#include "support/TextFit.h"
#include "ui/KorvilaTheme.h"
#include "workspace/BatchOrderDialog.h"
#include "workspace/DeliveryChangeDialog.h"
#include "workspace/EditOrderDialog.h"
#include "workspace/ExchangeDialog.h"
#include "workspace/OrderActions.h"
#include "workspace/ScheduleDialogs.h"

namespace korvila::test {
namespace {

class WorkspaceScreenshotsOrders : public OrdersTest
{
protected:
    void shoot(QWidget* dialog, const QString& name)
    {
        QApplication::processEvents();
        QTest::qWait(50);
        EXPECT_EQ(cutTexts(*dialog), QStringList()) << name.toStdString();
        if (!dir_.isEmpty()) {
            EXPECT_TRUE(savePng(dialog, dir_ + QStringLiteral("/workspace-order-%1.png").arg(name)));
        }
    }
    QString dir_ = qEnvironmentVariable("KORVILA_SCREENSHOT_DIR");
};

TEST_F(WorkspaceScreenshotsOrders, Dialogs)
{
    korvilaTheme(ensureApplication());
    Scenario scenario;
    scenario.schedule("s3", 3, 20);
    scenario.schedule("s7", 7, 40);
    scenario.schedule("s10", 10, 40);
    scenario.schedule("s14", 14, 30);
    const auto early = scenario.order("s3", {"Siti Aminah", "Made Wirawan", "Sutrisno"}, true);
    scenario.pickup(early[0], 3);
    scenario.carry(5);
    const auto today =
        scenario.order("s7", {"Ayu Lestari", "I Gede Putra", "Fransiska Bota", "Siti Badriah"});
    scenario.pickup(today[0], 7);
    scenario.order("s10", {"Baiq Nurul", "Agustinus Tay", "Siti Rahmah"}, true, true);
    seed(scenario);

    {
        auto* dialog = new BatchOrderDialog(session_, "s7", orderMessage, host_);
        present(dialog);
        QTest::keyClicks(test::find<QLineEdit>(dialog, "customer-name-0"), "budi santoso");
        test::find<QLineEdit>(dialog, "customer-nik-0")->setText("3201010101900001");
        test::find<QLineEdit>(dialog, "customer-quantity-0")->setText("2");
        test::find<QPushButton>(dialog, "customer-paid-0")->setChecked(true);
        dialog->addRow();
        QTest::keyClicks(test::find<QLineEdit>(dialog, "customer-name-1"), "siti");
        test::find<QLineEdit>(dialog, "customer-nik-1")->setText("3201010101900001");
        dialog->addRow();
        QTest::keyClicks(test::find<QLineEdit>(dialog, "customer-name-2"), "sut");
        dialog->pickCustomer(2, dialog->suggestionsOf(2).at(0));
        shoot(dialog, "batch");
        // A row without a name: marked at the row, which takes the focus.
        dialog->addRow();
        test::find<QLineEdit>(dialog, "customer-quantity-3")->setText("2");
        QTest::keyClick(test::find<QLineEdit>(dialog, "customer-name-0"), Qt::Key_Return,
                        Qt::ControlModifier);
        shoot(dialog, "batch-row-error");
        test::find<QLineEdit>(dialog, "customer-name-3")->setText("YUNI");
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
        auto* dialog = new ExchangeDialog(session_, session_->ledger()->unit(today[1]), orderMessage, host_);
        present(dialog);
        test::find<QLineEdit>(dialog, "exchange-search")->setText("a");
        shoot(dialog, "exchange-search");
        dialog->choosePartner(dialog->candidates().back());
        shoot(dialog, "exchange-targets");
        dialog->setTargets("s14", "s14");
        shoot(dialog, "exchange-capacity");
        delete dialog;
    }
    for (bool dateOnly : {true, false}) {
        auto* dialog = new DeliveryChangeDialog(session_, "s10", orderMessage, dateOnly, host_);
        present(dialog);
        dialog->setNewDate(march(17));
        shoot(dialog, dateOnly ? "delivery-date" : "delivery-reschedule");
        delete dialog;
    }
    OrderActions flows(host_, session_, orderMessage);
    {
        auto picking = flows.pickup(session_->ledger()->unit(early[1]));
        QDialog* dialog = modal("pickup-dialog");
        ASSERT_TRUE(dialog);
        shoot(dialog, "pickup-carry");
        dialog->reject();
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
        auto moving = flows.reschedule(session_->ledger()->unit(today[2]));
        QDialog* dialog = modal("reschedule-dialog");
        ASSERT_TRUE(dialog);
        shoot(dialog, "reschedule");
        dialog->reject();
        runTask(std::move(moving));
    }
}

} // namespace
} // namespace korvila::test
