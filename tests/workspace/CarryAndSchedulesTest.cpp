// The carry-over choice, the carry card's flow, the quota dialog, the new-schedules dialog and
// the sync interval setting; the flows that save run against the real account service.

#include "WorkspaceTestSupport.h"
#include "domain/PeriodPreview.h"
#include "domain/RuleViolation.h"
#include "session/SyncPreferences.h"
#include "workspace/CarryDialog.h"
#include "workspace/MovesDialog.h"
#include "workspace/ScheduleDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>

namespace korvila::test {
namespace {

// Fixture over WorkspaceTest that drives the moves dialog through its object names:
// "move-<unitId>" check boxes and the "moves-confirm" button. Tests can then pick rows by unit id
// instead of by position.
class CarryAndSchedulesTest : public WorkspaceTest
{
protected:
    // Ticks a unit's row in the open choice dialog the way a user does.
    void tick(QDialog* dialog, const std::string& unitId)
    {
        // The helper clicks the box rather than calling setChecked, so the dialog's own click
        // handling runs. That handling is what refuses a tick past the needed count: the third
        // tick in the choice test stays unchecked.
        test::find<QCheckBox>(dialog, QString::fromStdString("move-" + unitId))->click();
    }
    // The enabled state of the confirm button is the dialog's verdict that the ticked count
    // matches the overflow. The tests read it as "confirmable".
    bool confirmable(QDialog* dialog)
    {
        return test::find<QPushButton>(dialog, "moves-confirm")->isEnabled();
    }
};

// A ledger where s3 (past) waits with three orders and s10 has room for only one more.
Scenario overflowing(std::vector<std::string>& waiting, std::vector<std::string>& regular)
{
    // Quotas are 10, 2, 10 and 10 on days 3, 10, 20 and 27. The three waiting orders of s3 added
    // to dodi in s10 give 4 units against a quota of 2. That is the overflow of 2 the choice test
    // asserts.
    Scenario scenario;
    scenario.schedule("s3", 3, 10);
    scenario.schedule("s10", 10, 2);
    scenario.schedule("s20", 20, 10);
    scenario.schedule("s27", 27, 10);
    // The ids come back in the order the names are given. The tests rely on this when they index
    // waiting[0..2] and regular[0].
    waiting = scenario.order("s3", {"ani", "budi", "citra"});
    regular = scenario.order("s10", {"dodi"});
    return scenario;
}

// 17 March: s3 is past, s22 and s24 are still to come, s26 is closed; orders wait on all of them
// and one of s3 was collected.
Scenario midMonth()
{
    Scenario scenario;
    scenario.schedule("s3", 3, 10);
    scenario.schedule("s22", 22, 10);
    scenario.schedule("s24", 24, 10);
    scenario.schedule("s26", 26, 10);
    const auto past = scenario.order("s3", {"ani", "budi"});
    scenario.order("s22", {"citra", "dodi"});
    scenario.order("s24", {"eko"});
    scenario.order("s26", {"fajar"});
    // Collecting budi on day 3 leaves only ani waiting from s3. This is why the announced count is
    // 5 (1 + 2 + 1 + 1) and not 6.
    scenario.pickup(past[1], 3);
    // The schedules are replaced with explicit ones so that s26 can carry the fourth constructor
    // argument, true. The scenario.schedule calls above pass no such flag.
    scenario.setSchedules({Schedule("s3", march(3), 10), Schedule("s22", march(22), 10),
                           Schedule("s24", march(24), 10), Schedule("s26", march(26), 10, true)});
    return scenario;
}

// Runs the call and returns the code of a thrown RuleViolation, or "none" when it returns
// normally. Any other exception propagates and fails the test.
std::string codeOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const RuleViolation& violation) {
        return violation.code();
    }
    return "none";
}

// What the new-schedules dialog announces is exactly what creating the next month does: the
// same orders move, and the rest of this month stops taking orders.
TEST(NewPeriodEffect, AnnouncesWhatCreatingTheNextMonthDoes)
{
    const LedgerPtr ledger = midMonth().ledger();
    const Day today = march(17);
    // The effect is computed from the untouched ledger before createPeriod runs. What the dialog
    // would announce can then be compared with what saving actually does.
    const NewPeriodEffect effect = newPeriodEffect(*ledger, today);
    int ids = 0;
    // Ids come from a counter ("n1", "n2", …) and the clock is fixed on 17 March. Both
    // createPeriod calls below therefore run under identical conditions.
    const OrderRules rules([&ids] { return "n" + std::to_string(++ids); }, [] { return at(march(17), 3); });
    const Day april2 = std::chrono::year(2026) / 4 / 2;
    // createPeriod returns a new LedgerPtr. The second call further down starts from the same
    // original ledger and revision, so the two outcomes are independent.
    const LedgerPtr carried = rules.createPeriod(ledger, {.expectedRevision = ledger->revision(),
                                                          .today = today,
                                                          .schedules = {Schedule("a2", april2, 30)},
                                                          .carryPrevious = true});
    std::vector<std::string> moved, announced;
    // Units are gathered in ledger order. EXPECT_EQ on the two vectors then also checks that the
    // announcement lists them in that same order.
    for (const UnitPtr& unit : carried->units()) {
        if (unit->scheduleId() == "a2") {
            moved.push_back(unit->id());
        }
    }
    for (const UnitPtr& unit : effect.carried) {
        announced.push_back(unit->id());
    }
    EXPECT_EQ(announced, moved);
    EXPECT_EQ(announced.size(), 5u); // all but the collected one, the closed delivery's included
    // Three carried units come from deliveries still to come: citra and dodi of s22 and eko of
    // s24. Fajar's s26 is closed, so it is neither in stillToCome nor in this count.
    EXPECT_EQ(effect.carriedFromStillToCome, 3);
    ASSERT_EQ(effect.stillToCome.size(), 2u);
    EXPECT_EQ(effect.stillToCome[0]->id(), "s22");
    EXPECT_EQ(effect.stillToCome[1]->id(), "s24");

    // Without carrying nothing moves, and the deliveries still to come refuse new orders.
    const LedgerPtr kept = rules.createPeriod(ledger, {.expectedRevision = ledger->revision(),
                                                       .today = today,
                                                       .schedules = {Schedule("a2", april2, 30)},
                                                       .carryPrevious = false});
    // With carryPrevious false, every unit keeps the schedule it had in the original ledger.
    for (const UnitPtr& unit : ledger->units()) {
        EXPECT_EQ(kept->unit(unit->id())->scheduleId(), unit->scheduleId());
    }
    // Once April exists, both March deliveries after the 17th must refuse a new batch with
    // PERIOD_NOT_ORDERABLE, even though their dates have not come.
    for (const char* scheduleId : {"s22", "s24"}) {
        EXPECT_EQ(codeOf([&] {
                      rules.addBatch(kept, {.expectedRevision = kept->revision(),
                                            .today = today,
                                            .scheduleId = scheduleId,
                                            .drafts = {CustomerOrderDraft({.name = "GITA"})}});
                  }),
                  "PERIOD_NOT_ORDERABLE")
            << scheduleId;
    }

    // The expected notice for each state of the carry box. Both texts name the same 5 orders and
    // the same two deliveries that will stop taking orders.
    const struct
    {
        bool carry;
        QString text;
    } notices[] = {
        {true, QStringLiteral(
                   "5 pesanan belum diambil dari Maret 2026 akan dipindahkan ke jadwal pertama April 2026, "
                   "termasuk 3 pesanan untuk penyaluran 22/3/2026 dan 24/3/2026. Setelah April 2026 "
                   "dibuat, penyaluran 22/3/2026 dan 24/3/2026 tidak menerima pesanan baru lagi.")},
        {false,
         QStringLiteral("5 pesanan belum diambil tetap di jadwal Maret 2026 dan tidak ikut pindah. Setelah "
                        "April 2026 dibuat, penyaluran 22/3/2026 dan 24/3/2026 tidak menerima pesanan baru "
                        "lagi.")},
    };
    for (const auto& notice : notices) {
        // "2026_03" is the period being left; 2026, 4 is the month to be created.
        EXPECT_EQ(newPeriodNotice(effect, QStringLiteral("2026_03"), notice.carry, 2026, 4), notice.text);
    }
    // A month with nothing waiting and nothing still to come has nothing to announce.
    EXPECT_EQ(newPeriodNotice(newPeriodEffect(*ledger, march(31)), QStringLiteral("2026_03"), true, 2026, 4),
              QStringLiteral(
                  "5 pesanan belum diambil dari Maret 2026 akan dipindahkan ke jadwal pertama April 2026."));
    // A default effect produces an empty string. The dialog test treats an empty carryNotice as
    // "nothing to announce".
    EXPECT_EQ(newPeriodNotice(NewPeriodEffect{}, QStringLiteral("2026_03"), true, 2026, 4), QString());
}

// Opens the dialog, makes it the active window and waits up to 2000 ms, so QTest key events reach
// its focus widget. The wait's result is discarded, so a slow window manager alone does not fail a
// test.
void presentDialog(QDialog* dialog)
{
    dialog->open();
    QApplication::setActiveWindow(dialog);
    (void)QTest::qWaitForWindowActive(dialog, 2000);
    QApplication::processEvents();
}

// The dialog says what will happen before anything is saved, follows the carry box and the
// chosen month, scrolls its content, and Enter asks to save.
TEST(NewSchedulesDialogNotice, FollowsTheCarryBoxAndTheMonth)
{
    ensureApplication();
    // The dialog starts on the month of today, 17 March. Adding schedules within March moves
    // nothing, hence the empty notice.
    NewSchedulesDialog dialog(nullptr, march(17), midMonth().ledger());
    presentDialog(&dialog);
    EXPECT_TRUE(dialog.carryNotice().isEmpty()) << "more schedules in March move nothing";
    dialog.setMonth(2026, 4);
    EXPECT_TRUE(dialog.carryNotice().startsWith(
        QStringLiteral("5 pesanan belum diambil dari Maret 2026 akan dipindahkan")));
    EXPECT_TRUE(test::find<QLabel>(&dialog, "carry-notice")->isVisible());

    auto* carry = test::find<QCheckBox>(&dialog, "carry-forward");
    // Tab focus followed by Space toggles the box the way a keyboard user would. The ASSERT after
    // it shows the box starts checked.
    carry->setFocus(Qt::TabFocusReason);
    QTest::keyClick(carry, Qt::Key_Space);
    ASSERT_FALSE(carry->isChecked());
    EXPECT_TRUE(dialog.carryNotice().startsWith(
        QStringLiteral("5 pesanan belum diambil tetap di jadwal Maret 2026")));
    // The label beside the box toggles it too.
    QTest::mouseClick(test::find<QLabel>(&dialog, "carry-forward-label"), Qt::LeftButton);
    ASSERT_TRUE(carry->isChecked());
    EXPECT_TRUE(dialog.carryNotice().contains(QStringLiteral("akan dipindahkan")));

    auto* scroll = test::find<QScrollArea>(&dialog, "dialog-scroll");
    EXPECT_TRUE(scroll->widget()->isAncestorOf(test::find<QLineEdit>(&dialog, "schedule-dates")));
    EXPECT_TRUE(scroll->widget()->isAncestorOf(test::find<QLabel>(&dialog, "carry-notice")));
    // The content sits in a scroll area so the dialog never grows taller than the screen's
    // available geometry.
    EXPECT_LE(dialog.height(), dialog.screen()->availableGeometry().height());

    QSignalSpy saving(&dialog, &NewSchedulesDialog::saveRequested);
    auto* dates = test::find<QLineEdit>(&dialog, "schedule-dates");
    dates->setFocus();
    QTest::keyClicks(dates, "2, 9");
    // Return in the dates field emits saveRequested exactly once. The dialog stays visible,
    // leaving its closing to whoever handles the request.
    QTest::keyClick(dates, Qt::Key_Return);
    EXPECT_EQ(saving.count(), 1);
    EXPECT_TRUE(dialog.isVisible());
}

// Enter in the quota field confirms the number; it used to press "Batal".
TEST(QuantityDialogKeys, EnterConfirmsTheNumber)
{
    ensureApplication();
    // The quantity starts at 5, and "Lanjut" is the confirm button's label.
    QuantityDialog dialog(nullptr, QStringLiteral("Kuota 10/3/2026"), {}, 5, QStringLiteral("Lanjut"));
    presentDialog(&dialog);
    auto* field = test::find<QLineEdit>(&dialog, "quantity-field");
    // Focus must already be in the field so that typing needs no click.
    ASSERT_EQ(QApplication::focusWidget(), field);
    // Selecting all first makes "3" replace the 5 instead of producing "53".
    field->selectAll();
    QTest::keyClicks(field, "3");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.value(), 3);
}

TEST_F(CarryAndSchedulesTest, ChoiceDialogCountsTicksAndDestinations)
{
    std::vector<std::string> waiting, regular;
    const Scenario scenario = overflowing(waiting, regular);
    const LedgerPtr ledger = scenario.ledger();
    // On 7 March s3 is past, so its waiting orders are previewed as carried into s10.
    const auto preview = OrderRules::previewCarry(*ledger, march(7));
    ASSERT_TRUE(preview);
    ASSERT_EQ(preview->overflow(), 2);
    const std::vector<SchedulePtr> destinations = {ledger->schedule("s20"), ledger->schedule("s27")};

    // Per-unit destinations: the third tick is ignored; exactly two make it confirmable.
    MovesDialog perUnit(nullptr, *ledger, *preview, destinations, false);
    tick(&perUnit, waiting[0]);
    EXPECT_FALSE(confirmable(&perUnit));
    // Ticks reach 2/2 here. The following tick of waiting[1] would be a third and is refused.
    tick(&perUnit, regular[0]);
    tick(&perUnit, waiting[1]);
    EXPECT_TRUE(confirmable(&perUnit));
    EXPECT_FALSE(test::find<QCheckBox>(&perUnit, QString::fromStdString("move-" + waiting[1]))->isChecked());
    EXPECT_EQ(test::find<QLabel>(&perUnit, "moves-count")->text(),
              QStringLiteral("Kuota kurang 2 tabung. Pilih pesanan biasa, carry, atau gabungan keduanya. "
                             "Terpilih 2/2."));
    // activated(1) picks the second destination, s27, for the regular order only. waiting[0] keeps
    // the default s20.
    test::find<QComboBox>(&perUnit, QString::fromStdString("move-target-" + regular[0]))->activated(1);
    EXPECT_EQ(perUnit.selection(), (MoveChoice{{waiting[0], "s20"}, {regular[0], "s27"}}));
    // Unticking waiting[0] drops the count to 1/2, so confirming is off again. regular[0] keeps
    // its chosen s27.
    tick(&perUnit, waiting[0]);
    EXPECT_FALSE(confirmable(&perUnit));
    EXPECT_EQ(perUnit.selection(), (MoveChoice{{regular[0], "s27"}}));

    // One target: changing it moves every ticked unit; no per-unit drop-downs.
    MovesDialog oneTarget(nullptr, *ledger, *preview, destinations, true);
    tick(&oneTarget, waiting[2]);
    tick(&oneTarget, regular[0]);
    test::find<QComboBox>(&oneTarget, "moves-target")->activated(1);
    EXPECT_EQ(oneTarget.selection(), (MoveChoice{{waiting[2], "s27"}, {regular[0], "s27"}}));
    EXPECT_FALSE(test::has(&oneTarget, QString::fromStdString("move-target-" + regular[0])));
    // Each destination shows its date and its remaining quota: s20 has all 10 free.
    EXPECT_EQ(test::find<QComboBox>(&oneTarget, "moves-target")->itemText(0),
              QStringLiteral("20/3/2026 · sisa 10"));
}

TEST_F(CarryAndSchedulesTest, CarryCardSavesTheCarryWithTheChosenMoves)
{
    std::vector<std::string> waiting, regular;
    // The scenario is stored on the account service before the page opens. The carry card then
    // comes from the loaded ledger.
    store(overflowing(waiting, regular));
    open();
    ASSERT_TRUE(shown("carry-card"));
    find<QPushButton>("carry-choose")->click();
    QDialog* choice = modal(QStringLiteral("moves-dialog"));
    ASSERT_TRUE(choice);
    // regular[0] stays on the default s20, and waiting[2] is pointed at s27. The two unticked
    // waiting orders fill s10's two places.
    tick(choice, regular[0]);
    tick(choice, waiting[2]);
    test::find<QComboBox>(choice, QString::fromStdString("move-target-" + waiting[2]))->activated(1);
    test::find<QPushButton>(choice, "moves-confirm")->click();
    // waiting[0] landing in s10 shows the carry has been saved. Settling afterwards lets the page
    // redraw before the card is checked.
    ASSERT_TRUE(waitUntil([&] { return session_->ledger()->unit(waiting[0])->scheduleId() == "s10"; }));
    settle();
    const LedgerPtr ledger = session_->ledger();
    EXPECT_EQ(ledger->unit(waiting[1])->scheduleId(), "s10");
    EXPECT_EQ(ledger->unit(regular[0])->scheduleId(), "s20");
    EXPECT_EQ(ledger->unit(waiting[2])->scheduleId(), "s27");
    EXPECT_FALSE(shown("carry-card"));
    EXPECT_FALSE(shown("error-card"));
}

TEST_F(CarryAndSchedulesTest, MovesWithoutADestinationOnlyTellsTheUser)
{
    Scenario scenario;
    scenario.schedule("s3", 3, 10);
    // Two waiting orders against a quota of 1 overflow by 1. No later schedule exists to take the
    // extra one.
    scenario.schedule("s10", 10, 1);
    scenario.order("s3", {"ani", "budi"});
    store(scenario);
    open();
    const auto preview = OrderRules::previewCarry(*session_->ledger(), march(7));
    ASSERT_TRUE(preview && preview->overflow() == 1);
    // The task is only started here. The notice dialog is already up before the task is run to its
    // end.
    auto choosing = page_->moves(session_->ledger(), *preview);
    QDialog* notice = modal(QStringLiteral("notice-dialog"));
    ASSERT_TRUE(notice);
    EXPECT_EQ(
        test::find<QLabel>(notice, "notice-text")->text(),
        QStringLiteral("Ada kelebihan 1 tabung. Tambahkan jadwal penyaluran berikutnya untuk memilih nama "
                       "yang akan dipindahkan."));
    test::find<QPushButton>(notice, "notice-ok")->click();
    // After the notice the task yields an empty optional, meaning no choice was made.
    EXPECT_FALSE(runTask(std::move(choosing)).has_value());
    // A preview with zero overflow yields a present but empty MoveChoice. This is distinct from
    // the cancelled case above.
    auto nothing = page_->moves(session_->ledger(), CarryPreview("s10", {}, {}, 0));
    EXPECT_EQ(runTask(std::move(nothing)), MoveChoice{});
}

TEST_F(CarryAndSchedulesTest, LoweringAQuotaMovesTheChosenOrdersToOneTarget)
{
    Scenario scenario;
    // Three orders under quota 5. Lowering the quota to 1 overflows by 2, and s20 is the only
    // later delivery to take them.
    scenario.schedule("s10", 10, 5);
    scenario.schedule("s20", 20, 10);
    const auto ids = scenario.order("s10", {"ani", "budi", "citra"});
    store(scenario);
    open();
    find<QPushButton>("edit-quota")->click();
    QDialog* quota = modal(QStringLiteral("quota-dialog"));
    ASSERT_TRUE(quota);
    auto* field = test::find<QLineEdit>(quota, "quantity-field");
    // A quota of 0 is refused inside the dialog, which stays open and saves nothing.
    field->setText(QStringLiteral("0"));
    test::find<QPushButton>(quota, "quantity-confirm")->click();
    EXPECT_TRUE(quota->isVisible()); // 0 does nothing
    field->setText(QStringLiteral("1"));
    test::find<QPushButton>(quota, "quantity-confirm")->click();
    QDialog* choice = modal(QStringLiteral("moves-dialog"));
    ASSERT_TRUE(choice);
    tick(choice, ids[2]);
    tick(choice, ids[0]);
    test::find<QPushButton>(choice, "moves-confirm")->click();
    // Waiting for quota 1 confirms the lowered quota and the two moves were saved together.
    ASSERT_TRUE(waitUntil([&] { return session_->ledger()->schedule("s10")->quota() == 1; }));
    settle();
    EXPECT_EQ(session_->ledger()->unit(ids[0])->scheduleId(), "s20");
    EXPECT_EQ(session_->ledger()->unit(ids[1])->scheduleId(), "s10");
    EXPECT_EQ(session_->ledger()->unit(ids[2])->scheduleId(), "s20");
}

TEST_F(CarryAndSchedulesTest, NewSchedulesDialogRefusesBadInputAndKeepsTheRuleMessage)
{
    Scenario scenario;
    scenario.schedule("s10", 10, 40);
    store(scenario);
    open();
    page_->addSchedules();
    QDialog* dialog = modal(QStringLiteral("new-schedules-dialog"));
    ASSERT_TRUE(dialog);
    auto* dates = test::find<QLineEdit>(dialog, "schedule-dates");
    auto* quota = test::find<QLineEdit>(dialog, "schedule-quota");
    auto* error = test::find<QLabel>(dialog, "schedule-error");
    // The form starts with quota 30 and the current month, March 2026.
    EXPECT_EQ(quota->text(), QStringLiteral("30"));
    EXPECT_EQ(test::find<QPushButton>(dialog, "schedule-month")->text(), QStringLiteral("Bulan 3/2026"));
    // Each pair is refused before any save: day 32 is past March's end, ",," leaves an empty date,
    // "1x" is not a number, an empty list has no date, and quota 0 is below 1.
    const std::pair<const char*, const char*> bad[] = {
        {"32", "30"}, {"7,,14", "30"}, {"1x", "30"}, {"", "30"}, {"12", "0"}};
    for (const auto& [d, q] : bad) {
        dates->setText(QString::fromUtf8(d));
        quota->setText(QString::fromUtf8(q));
        test::find<QPushButton>(dialog, "save-schedules")->click();
        settle();
        EXPECT_EQ(error->text(),
                  QStringLiteral("Isi tanggal dengan angka dipisahkan koma dan kuota minimal 1."))
            << d;
        EXPECT_TRUE(dialog->isVisible());
    }
    // No commit reached the account service for any of the refused inputs.
    EXPECT_EQ(remote_->commits, 0);
    // A date that already exists comes back from the rule.
    dates->setText(QStringLiteral("10"));
    quota->setText(QStringLiteral("30"));
    test::find<QPushButton>(dialog, "save-schedules")->click();
    settle();
    EXPECT_EQ(
        error->text(),
        QStringLiteral("Tanggal jadwal tidak valid, sudah ada, atau bulannya lebih lama. Periksa kembali."));
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(CarryAndSchedulesTest, NewSchedulesOfTheCurrentMonthAreAdded)
{
    Scenario scenario;
    scenario.schedule("s10", 10, 40);
    scenario.order("s10", {"ani"});
    store(scenario);
    open();
    page_->addSchedules();
    QDialog* dialog = modal(QStringLiteral("new-schedules-dialog"));
    ASSERT_TRUE(dialog);
    // The dates are typed out of order. The newly selected schedule is the earliest new date, 17,
    // not the first one typed.
    test::find<QLineEdit>(dialog, "schedule-dates")->setText(QStringLiteral("24, 17"));
    test::find<QLineEdit>(dialog, "schedule-quota")->setText(QStringLiteral("25"));
    test::find<QPushButton>(dialog, "save-schedules")->click();
    ASSERT_TRUE(waitUntil([&] { return session_->ledger()->schedules().size() == 3; }));
    settle();
    EXPECT_FALSE(QApplication::activeModalWidget());
    // Adding days within March keeps the current period at 2026_03.
    EXPECT_EQ(session_->ledger()->currentPeriod(), "2026_03");
    const auto& selected = page_->selectedScheduleId();
    ASSERT_TRUE(selected);
    EXPECT_EQ(session_->ledger()->schedule(*selected)->date(), march(17));
    EXPECT_EQ(session_->ledger()->schedule(*selected)->quota(), 25);
}

TEST_F(CarryAndSchedulesTest, ANewMonthCarriesForwardOnlyWhenTicked)
{
    // Each pass stores a fresh scenario and opens a new page. The window is deleted at the end of
    // the pass so the next open starts clean.
    for (const bool carryForward : {true, false}) {
        SCOPED_TRACE(carryForward);
        Scenario scenario;
        scenario.schedule("s10", 10, 40);
        const auto ids = scenario.order("s10", {"ani", "budi", "citra"});
        store(scenario);
        open();
        page_->addSchedules();
        auto* dialog = qobject_cast<NewSchedulesDialog*>(modal(QStringLiteral("new-schedules-dialog")));
        ASSERT_TRUE(dialog);
        dialog->setMonth(2026, 4);
        test::find<QLineEdit>(dialog, "schedule-dates")->setText(QStringLiteral("9, 2"));
        test::find<QLineEdit>(dialog, "schedule-quota")->setText(QStringLiteral("2"));
        test::find<QCheckBox>(dialog, "carry-forward")->setChecked(carryForward);
        test::find<QPushButton>(dialog, "save-schedules")->click();
        // Three orders carried into the 2 April delivery (quota 2) overflow by 1. The moves dialog
        // asks for exactly one.
        if (carryForward) {
            // Three movable orders, quota 2: one goes on to the later new delivery.
            QDialog* choice = modal(QStringLiteral("moves-dialog"));
            ASSERT_TRUE(choice);
            // A row's destination drop-down is hidden until its unit is ticked.
            EXPECT_FALSE(
                test::find<QComboBox>(choice, QString::fromStdString("move-target-" + ids[0]))->isVisible());
            tick(choice, ids[1]);
            EXPECT_EQ(
                test::find<QComboBox>(choice, QString::fromStdString("move-target-" + ids[1]))->itemText(0),
                QStringLiteral("9/4/2026 · sisa 2"));
            test::find<QPushButton>(choice, "moves-confirm")->click();
        }
        ASSERT_TRUE(waitUntil([&] { return session_->ledger()->currentPeriod() == "2026_04"; }));
        settle();
        const LedgerPtr ledger = session_->ledger();
        auto dateOf = [&](const std::string& unitId) {
            return ledger->schedule(ledger->unit(unitId)->scheduleId())->date();
        };
        const Day april2 = std::chrono::year(2026) / 4 / 2, april9 = std::chrono::year(2026) / 4 / 9;
        if (carryForward) {
            EXPECT_EQ(dateOf(ids[0]), april2);
            EXPECT_EQ(dateOf(ids[1]), april9);
            EXPECT_EQ(dateOf(ids[2]), april2);
        } else {
            for (const auto& id : ids) {
                EXPECT_EQ(ledger->unit(id)->scheduleId(), "s10");
            }
        }
        // In both passes the page selects the first new delivery, 2 April.
        EXPECT_EQ(ledger->schedule(*page_->selectedScheduleId())->date(), april2);
        delete window_.data();
        QApplication::processEvents();
    }
}

TEST_F(CarryAndSchedulesTest, SyncIntervalIsStoredFirstAndTicksOnlyWhenNothingCovers)
{
    Scenario scenario;
    scenario.schedule("s10", 10, 40);
    store(scenario);
    // The preference key is derived from the preferences store, the base and the business id. The
    // test writes and reads it directly.
    const QString key = SecureSyncPreferences(preferences_, base(), businessId_).key();
    // The stored text "60" is read back as SyncInterval::minute1. The later choice of manual is
    // written as "0".
    runTask(preferences_->write(key, QStringLiteral("60")));
    WorkspaceOptions options;
    // Every interval is shortened to 40 ms so the timer ticks within the test's waits.
    options.syncLength = [](SyncInterval) { return milliseconds(40); };
    WorkspacePage* page = open(options);
    ASSERT_TRUE(waitUntil([&] { return !page->preferenceBusy(); }));
    EXPECT_EQ(page->syncInterval(), SyncInterval::minute1);
    EXPECT_TRUE(page->isSyncTimerActive());

    // Ticks refresh while the workspace is on top, not under a dialog nor in the background.
    const int before = remote_->reads;
    // At least two reads must arrive while the workspace is uncovered.
    ASSERT_TRUE(waitUntil([&] { return remote_->reads >= before + 2; }));
    {
        // A dialog opened over the window counts as covering the workspace. No reads occur during
        // the 200 ms wait.
        QDialog cover(window_.data());
        cover.open();
        settle();
        const int covered = remote_->reads;
        QTest::qWait(200);
        EXPECT_EQ(remote_->reads, covered);
    }
    // In the background the timer stops; back in the foreground it restarts.
    page->setForeground(false);
    EXPECT_FALSE(page->isSyncTimerActive());
    page->setForeground(true);
    EXPECT_TRUE(page->isSyncTimerActive());

    // A failed write keeps the interval in force.
    preferences_->setFailing(true);
    // While writes fail, the interval stays at minute1 and the page shows a message instead.
    runTask(page->setSyncInterval(SyncInterval::seconds30));
    EXPECT_EQ(page->syncInterval(), SyncInterval::minute1);
    EXPECT_EQ(page->preferenceMessage(), QStringLiteral("Pilihan belum tersimpan. Coba lagi."));
    preferences_->setFailing(false);
    runTask(page->setSyncInterval(SyncInterval::manual));
    EXPECT_EQ(page->syncInterval(), SyncInterval::manual);
    EXPECT_FALSE(page->isSyncTimerActive());
    EXPECT_TRUE(page->preferenceMessage().isEmpty());
    EXPECT_EQ(preferences_->peek(key), QStringLiteral("0"));
}

TEST_F(CarryAndSchedulesTest, AnUnreadablePreferenceLeavesManualRefresh)
{
    store(Scenario());
    // A failing preference read falls back to manual refresh, shown in the settings tab.
    preferences_->setFailing(true);
    WorkspacePage* page = open();
    ASSERT_TRUE(waitUntil([&] { return !page->preferenceBusy(); }));
    EXPECT_EQ(page->syncInterval(), SyncInterval::manual);
    page->setCurrentTab(WorkspacePage::settings);
    settle();
    EXPECT_EQ(text("sync-preference-message"),
              QStringLiteral("Pengaturan sinkronisasi belum dapat dibaca. Refresh manual tetap tersedia."));
    // The interval choice stays enabled, so the user can still pick one after the failed read.
    EXPECT_TRUE(find<QComboBox>("sync-interval")->isEnabled());
}

} // namespace
} // namespace korvila::test
