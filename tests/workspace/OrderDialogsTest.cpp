// The edit, exchange and delivery change dialogs against the real service: what each offers,
// its checks before saving, one commit of its rule, and a save on a ledger that changed elsewhere
// failing with the revision message while the form stays as it was.

#include "OrdersTestSupport.h"
#include "domain/NikHolders.h"
#include "workspace/CarryDialog.h"
#include "workspace/DeliveryChangeDialog.h"
#include "workspace/EditOrderDialog.h"
#include "workspace/ExchangeDialog.h"
#include "workspace/MovesDialog.h"
#include "workspace/OrderActions.h"
#include "workspace/PickupDialog.h"
#include "workspace/RescheduleDialog.h"
#include "workspace/ScheduleDialogs.h"
#include "workspace/SessionRules.h"

#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

using namespace korvila;
using namespace korvila::test;

namespace {

// A 16-digit NIK; the edit dialog shows it in groups of 6, 6 and 4 digits, as "320101 010190
// 0001".
const std::string nik16 = "3201010101900001";

// Adds orders through the session with the rules, as the batch dialog would.
void addOrders(const LedgerSessionPtr& session, const std::string& scheduleId,
               const std::vector<CustomerOrderDraft::Fields>& lines)
{
    // Each field set becomes one draft, and both the rules and today's date come from the session
    // itself.
    std::vector<CustomerOrderDraft> drafts(lines.begin(), lines.end());
    const OrderRules rules = rulesFor(*session);
    const Day today = session->today();
    // save hands the function the ledger the session holds at that moment, and expectedRevision is
    // read from that same ledger, so the expected revision is always that of the ledger being
    // changed. An ASSERT inside a void helper only leaves the helper: the calling test goes on,
    // with the session's error code in the report.
    ASSERT_TRUE(runTask(session->save([&](const LedgerPtr& l) {
        return rules.addBatch(
            l,
            {.expectedRevision = l->revision(), .today = today, .scheduleId = scheduleId, .drafts = drafts});
    }))) << session->errorCode().value_or("");
}

// Returns the first unit whose display name, ordinal included (as "BUDI 2"), matches exactly, or
// nullptr when none does.
UnitPtr unitNamed(const Ledger& ledger, const std::string& displayName)
{
    for (const UnitPtr& unit : ledger.units()) {
        if (unit->displayName() == displayName) {
            return unit;
        }
    }
    return nullptr;
}

// ---- who else holds a NIK --------------------------------------------------------------------

const std::string nikA = "3201010101900001", nikB = "3201010101900002", nikC = "3201010101900003";

// BUDI stores A; SITI stores B; EKO ordered twice with A and then had A removed on one order:
// the customer no longer stores it, his other order still carries it.
TEST(NikHolders, CustomersAndOrdersThatCarryTheNik)
{
    int ids = 0;
    // An id generator counting c1, c2 and so on, and a clock fixed at march(1), hour 2. ids is
    // captured by reference and lives as long as rules within this test.
    const OrderRules rules([&ids] { return "c" + std::to_string(++ids); }, [] { return at(march(1), 2); });
    Scenario scenario;
    scenario.schedule("s7", 7, 10);
    // Three drafts. EKO's quantity 2 makes two units, so after BUDI and SITI at 0 and 1,
    // units()[2] is EKO's first order and units()[3] his second.
    LedgerPtr ledger = rules.addBatch(
        scenario.ledger(), {.expectedRevision = scenario.ledger()->revision(),
                            .today = march(1),
                            .scheduleId = "s7",
                            .drafts = {CustomerOrderDraft({.name = "BUDI", .nik = nikA}),
                                       CustomerOrderDraft({.name = "SITI", .nik = nikB}),
                                       CustomerOrderDraft({.name = "EKO", .quantity = 2, .nik = nikA})}});
    const UnitPtr eko1 = ledger->units()[2];
    // Saving EKO's first order without a NIK removes it from his customer, as checked just below,
    // while his second order keeps A.
    ledger = rules.editOrder(ledger, {.expectedRevision = ledger->revision(),
                                      .expectedUnitRevision = eko1->revision(),
                                      .unitId = eko1->id(),
                                      .name = "EKO",
                                      .paid = false,
                                      .deposited = false});
    // Customer ids are read from the final ledger to build the expected holders.
    const std::string budi = ledger->units()[0]->customerId(), siti = ledger->units()[1]->customerId(),
                      eko = eko1->customerId();
    ASSERT_FALSE(ledger->findCustomer(eko)->nik());

    const struct
    {
        std::string nik;
        std::optional<std::string> self;
        std::vector<NikHolder> holders;
    } cases[] = {
        {nikA, std::nullopt, {{budi, "BUDI"}, {eko, "EKO"}}},
        {nikA, budi, {{eko, "EKO"}}},
        {nikA, eko, {{budi, "BUDI"}}},
        {nikB, std::nullopt, {{siti, "SITI"}}},
        {nikB, siti, {}},
        {nikC, std::nullopt, {}},
        {"", std::nullopt, {}},
    };
    // Traced: A is held by BUDI on his customer and by EKO only through his remaining order, so
    // both are listed. Passing self leaves that customer out. B, held only by SITI, gives none
    // when SITI is self. An unused or empty NIK has no holders.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nik + " / " + c.self.value_or("-"));
        EXPECT_EQ(nikHolders(*ledger, c.nik, c.self), c.holders);
    }
    // The text names the first holder and counts the rest: two holders read BUDI plus 1 other, and
    // one holder reads just that name.
    EXPECT_EQ(nikHeldText(nikHolders(*ledger, nikA)),
              "NIK ini sudah dipakai oleh BUDI dan 1 pelanggan lain. Periksa kembali sebelum menyimpan.");
    EXPECT_EQ(nikHeldText(nikHolders(*ledger, nikA, budi)),
              "NIK ini sudah dipakai oleh EKO. Periksa kembali sebelum menyimpan.");
}

// For each line, the index of another line with the same NIK, or no value.
TEST(NikHolders, RepeatsWithinOneBatch)
{
    using Repeats = std::vector<std::optional<std::size_t>>;
    const struct
    {
        const char* name;
        std::vector<NikLine> lines;
        Repeats repeats;
    } cases[] = {
        {"two new customers, one NIK", {{std::nullopt, "BUDI", nikA}, {std::nullopt, "ANI", nikA}}, {1, 0}},
        {"the same picked customer twice",
         {{"c1", "BUDI", nikA}, {"c1", "BUDI", nikA}},
         {std::nullopt, std::nullopt}},
        {"two picked customers, one NIK", {{"c1", "BUDI", nikA}, {"c2", "ANI", nikA}}, {1, 0}},
        {"picked and new", {{"c1", "BUDI", nikA}, {std::nullopt, "BUDI", nikA}}, {1, 0}},
        {"different NIKs and blanks",
         {{std::nullopt, "BUDI", nikA},
          {std::nullopt, "ANI", nikB},
          {std::nullopt, "SITI", ""},
          {std::nullopt, "EKO", ""}},
         {std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
        {"a third line names the first",
         {{std::nullopt, "BUDI", nikA}, {std::nullopt, "ANI", nikB}, {std::nullopt, "EKO", nikA}},
         {2, std::nullopt, 0}},
    };
    // Traced: lines that share A point at each other, 0 to 1 and 1 to 0, or 0 to 2 and 2 to 0 when
    // a line with B sits between. The same picked customer id on two lines is no repeat, but a
    // picked customer and a new line with the same name and NIK are. Blank NIKs never repeat.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nikRepeats(c.lines), c.repeats);
    }
    // The line index is shown counted from 1 and the name in capitals: index 0 with "budi santoso"
    // names Pemesan 1 (BUDI SANTOSO).
    EXPECT_EQ(nikRepeatedText(0, QStringLiteral("budi santoso")),
              "NIK ini sama dengan Pemesan 1 (BUDI SANTOSO). Periksa kembali sebelum menyimpan.");
}

// ---- Enter presses the primary action --------------------------------------------------------

void presentDialog(QDialog* dialog)
{
    // open() shows the dialog without blocking, so the test can go on to send keys to it.
    dialog->open();
    // Activates the dialog and waits up to 2000 ms for the window to become active. The wait's
    // result is ignored and the test carries on either way. Pending events are then processed so
    // focus has settled before a key is sent.
    QApplication::setActiveWindow(dialog);
    (void)QTest::qWaitForWindowActive(dialog, 2000);
    QApplication::processEvents();
}

// Each dialog as the user finds it (a choice made where one is needed), then a real Enter on the
// focused control: the dialog's primary action runs, never its "Batal".
TEST(DialogKeys, EnterPressesThePrimaryAction)
{
    // A QApplication has to exist before any widget is built, and this plain TEST has no fixture
    // to create one.
    ensureApplication();
    Scenario scenario;
    scenario.schedule("s3", 3, 10);
    scenario.schedule("s10", 10, 2);
    scenario.schedule("s20", 20, 10);
    const auto waiting = scenario.order("s3", {"ani", "budi", "citra"});
    // s3 takes three waiting orders; s10 and s20 are the later deliveries handed to the reschedule
    // dialog.
    const LedgerPtr ledger = scenario.ledger();
    const OrderUnit& unit = *ledger->unit(waiting[0]);
    const std::vector<SchedulePtr> later = {ledger->schedule("s10"), ledger->schedule("s20")};
    // The moves dialog needs a carry preview. The ASSERT requires one overflowing order and keeps
    // *preview from being read when there is none.
    const auto preview = OrderRules::previewCarry(*ledger, march(7));
    ASSERT_TRUE(preview && preview->overflow() == 1);

    const struct
    {
        const char* name;
        // make builds the dialog with no parent, so the unique_ptr below is its only owner.
        std::function<QDialog*()> make;
        // prepare makes the choice a dialog needs before its primary action can run: an item for
        // the reschedule target, a ticked order for the moves dialog. The others need nothing.
        std::function<void(QDialog*)> prepare;
    } cases[] = {
        {"pickup", [&] { return new PickupDialog(nullptr, *ledger, unit, unit.scheduleId(), {}); },
         [](QDialog*) {}},
        {"reschedule", [&] { return new RescheduleDialog(nullptr, *ledger, unit, later); },
         [](QDialog* d) { static_cast<RescheduleDialog*>(d)->choose(2); }},
        {"quantity",
         [] {
             return new QuantityDialog(nullptr, QStringLiteral("Kuota bawaan usaha"), {}, 30,
                                       QStringLiteral("Simpan"));
         },
         [](QDialog*) {}},
        {"moves",
         [&] { return new MovesDialog(nullptr, *ledger, *preview, {ledger->schedule("s20")}, false); },
         [&](QDialog* d) { static_cast<MovesDialog*>(d)->setTicked(waiting[1], true); }},
        {"notice",
         [] { return noticeDialog(nullptr, QStringLiteral("Perlu jadwal tujuan"), QStringLiteral("…")); },
         [](QDialog*) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QDialog> dialog(c.make());
        presentDialog(dialog.get());
        c.prepare(dialog.get());
        // Enter goes to whatever holds focus after the choice, or to the dialog itself when
        // nothing does.
        QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : dialog.get();
        QTest::keyClick(focus, Qt::Key_Return);
        // Accepted and hidden together show that the primary action ran; "Batal" would not have
        // accepted the dialog.
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        EXPECT_FALSE(dialog->isVisible());
    }
}

// ---- edit ---------------------------------------------------------------------------------------

class EditOrderDialogTest : public OrdersTest
{
protected:
    // Runs the base setup first. EKO is then ordered, picked up on s7 and seeded, and BUDI is
    // added through the session with quantity 2 and a NIK, giving the lines BUDI 1 and BUDI 2.
    void SetUp() override
    {
        OrdersTest::SetUp();
        Scenario scenario;
        scenario.schedule("s7", 7, 10);
        picked_ = scenario.order("s7", {"EKO"}, false, true)[0];
        scenario.pickup(picked_, 7);
        seed(scenario);
        addOrders(session_, "s7", {{.name = "BUDI", .quantity = 2, .nik = nik16}});
    }
    EditOrderDialog* openDialog(const UnitPtr& unit)
    {
        // Each dialog is a child of host_ and shown by present(); the tests delete it themselves.
        auto* dialog = new EditOrderDialog(session_, unit, orderMessage, host_);
        present(dialog);
        return dialog;
    }
    // Id of EKO's picked-up order.
    std::string picked_;
};

TEST_F(EditOrderDialogTest, KeepsTheOrdinalAndSavesNameNikAndFlagsInOneCommit)
{
    const UnitPtr budi2 = unitNamed(*session_->ledger(), "BUDI 2");
    ASSERT_TRUE(budi2);
    auto* dialog = openDialog(budi2);
    // The QPointer lets the wait read the result only while the dialog object still exists.
    QPointer<EditOrderDialog> guard(dialog);
    // The line label keeps the ordinal and a count of one unit, while the name field shows the
    // bare customer name.
    EXPECT_EQ(test::find<QLabel>(dialog, "edit-order-line")->text(), "Baris BUDI 2 · 1 tabung");
    auto* name = test::find<QLineEdit>(dialog, "edit-order-name");
    auto* nik = test::find<QLineEdit>(dialog, "edit-order-nik");
    EXPECT_EQ(name->text(), "BUDI");
    EXPECT_EQ(nik->text(), "320101 010190 0001");
    EXPECT_TRUE(test::find<QCheckBox>(dialog, "edit-order-paid")->isEnabled());

    name->clear();
    // Typed in lower case; the saved line comes back in capitals with its ordinal kept, "BUDI
    // SANTOSO 2".
    QTest::keyClicks(name, "budi santoso");
    nik->clear(); // an emptied NIK removes it
    // The line was unpaid, so one click ticks paid.
    test::find<QCheckBox>(dialog, "edit-order-paid")->click();
    const std::int64_t revision = session_->ledger()->revision();
    clickAndSettle(dialog, "save-order-status");
    ASSERT_TRUE(waitUntil([&] { return guard && guard->result() == QDialog::Accepted; }));
    const LedgerPtr ledger = session_->ledger();
    // The name, the NIK removal and the paid flag all arrive in one commit, revision plus one.
    EXPECT_EQ(ledger->revision(), revision + 1);
    const OrderUnit& unit = *ledger->unit(budi2->id());
    EXPECT_EQ(unit.displayName(), "BUDI SANTOSO 2");
    EXPECT_FALSE(unit.nik());
    EXPECT_TRUE(unit.paid());
    delete dialog;
}

// Giving this line a NIK that another customer holds is pointed out, naming that customer, and
// still saved (by Enter) when the user means it.
TEST_F(EditOrderDialogTest, WarnsWhenTheNikBelongsToAnotherCustomer)
{
    // SITI AMINAH gets the NIK ending in 9 that BUDI 1 is about to be given.
    addOrders(session_, "s7", {{.name = "SITI AMINAH", .nik = "3201010101900009"}});
    const UnitPtr budi1 = unitNamed(*session_->ledger(), "BUDI 1");
    auto* dialog = openDialog(budi1);
    QPointer<EditOrderDialog> guard(dialog);
    EXPECT_TRUE(dialog->nikWarning().isEmpty()) << "BUDI's own NIK is held only by BUDI";
    auto* nik = test::find<QLineEdit>(dialog, "edit-order-nik");
    nik->setFocus();
    // selectAll so that the typed digits replace BUDI's NIK.
    nik->selectAll();
    // Fifteen digits, one short of a full NIK, so no warning yet.
    QTest::keyClicks(nik, "320101010190000");
    EXPECT_TRUE(dialog->nikWarning().isEmpty()) << "incomplete";
    QTest::keyClicks(nik, "9");
    // The warning appears as soon as the 16th digit arrives and names SITI AMINAH.
    EXPECT_EQ(dialog->nikWarning(),
              "NIK ini sudah dipakai oleh SITI AMINAH. Periksa kembali sebelum menyimpan.");
    EXPECT_TRUE(test::find<QLabel>(dialog, "edit-order-nik-warning")->isVisible());
    // The warning does not disable saving.
    EXPECT_TRUE(test::find<QPushButton>(dialog, "save-order-status")->isEnabled());

    // Enter in the NIK field saves. The first wait lets the session finish before the dialog's
    // result is read.
    QTest::keyClick(nik, Qt::Key_Return);
    waitUntil([this] { return !session_->busy(); }, seconds(10));
    ASSERT_TRUE(waitUntil([&] { return guard && guard->result() == QDialog::Accepted; }));
    // The repeated NIK was saved as typed, without separators.
    EXPECT_EQ(session_->ledger()->unit(budi1->id())->nik(), "3201010101900009");
    delete dialog;
}

// The dialog is as tall as its content, not a fixed 640 pixels, and never taller than the screen.
TEST_F(EditOrderDialogTest, SizedToItsContent)
{
    auto* dialog = openDialog(unitNamed(*session_->ledger(), "BUDI 1"));
    auto* scroll = test::find<QScrollArea>(dialog, "dialog-scroll");
    QWidget* body = scroll->widget();
    // content is the height the body asks for at its current width.
    const int content = body->heightForWidth(body->width());
    // Four limits together: within the screen, below 640, no vertical scrolling, and a viewport at
    // most 24 pixels taller than the content.
    EXPECT_LE(dialog->height(), dialog->screen()->availableGeometry().height());
    EXPECT_LT(dialog->height(), 640);
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << "nothing hidden";
    EXPECT_LE(scroll->viewport()->height(), content + 24) << "no blank area";
    delete dialog;
}

TEST_F(EditOrderDialogTest, APickedUpOrderStaysPaid)
{
    // EKO's order was picked up in the setup.
    auto* dialog = openDialog(session_->ledger()->unit(picked_));
    auto* paid = test::find<QCheckBox>(dialog, "edit-order-paid");
    EXPECT_TRUE(paid->isChecked());
    EXPECT_FALSE(paid->isEnabled());
    // Clicking the disabled box leaves it ticked.
    paid->click();
    EXPECT_TRUE(paid->isChecked());
    // Only paid is locked; the deposit box stays editable.
    EXPECT_TRUE(test::find<QCheckBox>(dialog, "edit-order-deposit")->isEnabled());
    EXPECT_EQ(test::find<QLabel>(dialog, "edit-order-picked-note")->text(),
              "Pesanan sudah diambil; pembayaran tetap lunas.");
    delete dialog;
}

TEST_F(EditOrderDialogTest, ChecksNikBeforeNameWithoutCallingTheSession)
{
    struct Case
    {
        const char* name;
        const char* nik;
        const char* message;
    };
    // Order of checks, traced. An empty name with a bad NIK reports the NIK. Fifteen digits with
    // spaces are still short of sixteen. A name of only blanks with an empty NIK reports the name,
    // so blanks count as empty and an empty NIK is allowed.
    const Case cases[] = {
        {"", "3201", "Isi NIK 16 angka atau kosongkan."},
        {"BUDI", "320101 010190 000", "Isi NIK 16 angka atau kosongkan."},
        {"   ", "", "Isi nama pemesan."},
    };
    // remote_ counts commits reaching the backend; an unchanged count shows the checks stop before
    // the session.
    const int commits = remote_->commits;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A fresh dialog for each case, so one case's message cannot carry into the next.
        auto* dialog = openDialog(unitNamed(*session_->ledger(), "BUDI 1"));
        test::find<QLineEdit>(dialog, "edit-order-name")->setText(c.name);
        test::find<QLineEdit>(dialog, "edit-order-nik")->setText(c.nik);
        QTest::mouseClick(test::find<QPushButton>(dialog, "save-order-status"), Qt::LeftButton);
        EXPECT_EQ(dialog->message(), c.message);
        // A refused check keeps the dialog open.
        EXPECT_TRUE(dialog->isVisible());
        delete dialog;
    }
    EXPECT_EQ(remote_->commits, commits);
}

TEST_F(EditOrderDialogTest, OtherLinesChangingDoNotBlockButThisLineChangingFails)
{
    const UnitPtr budi1 = unitNamed(*session_->ledger(), "BUDI 1");
    const UnitPtr budi2 = unitNamed(*session_->ledger(), "BUDI 2");
    auto* first = openDialog(budi1);
    QPointer<EditOrderDialog> guardFirst(first);
    // Another line changes and this session loads it while the dialog is open.
    auto* other = new EditOrderDialog(session_, budi2, orderMessage, host_);
    test::find<QLineEdit>(other, "edit-order-name")->setText("BUDI LAIN");
    other->show();
    clickAndSettle(other, "save-order-status");
    ASSERT_EQ(session_->ledger()->unit(budi2->id())->displayName(), "BUDI LAIN 2");
    delete other;
    // The first dialog's save still succeeds: a change to another line of the ledger does not make
    // it fail.
    test::find<QLineEdit>(first, "edit-order-name")->setText("BUDI BARU");
    clickAndSettle(first, "save-order-status");
    ASSERT_TRUE(waitUntil([&] { return guardFirst && guardFirst->result() == QDialog::Accepted; }));
    delete first;

    // Now this line changes elsewhere: the save fails with the revision message, the form stays.
    const UnitPtr stale = session_->ledger()->unit(budi1->id());
    auto* dialog = openDialog(stale);
    // A second session on the same backend edits that very unit, expecting stale's unit revision,
    // so the unit's revision moves past the one the dialog holds.
    auto elsewhere = openSession(backend_);
    ASSERT_TRUE(runTask(elsewhere->refresh()));
    const OrderRules rules = rulesFor(*elsewhere);
    ASSERT_TRUE(runTask(elsewhere->save([&](const LedgerPtr& l) {
        return rules.editOrder(l, {.expectedRevision = l->revision(),
                                   .expectedUnitRevision = stale->revision(),
                                   .unitId = stale->id(),
                                   .name = "BUDI ELSEWHERE",
                                   .paid = true,
                                   .deposited = false});
    })));
    // Even after this session reloads, the open dialog still carries the older unit, so its save
    // fails.
    ASSERT_TRUE(runTask(session_->refresh()));
    test::find<QLineEdit>(dialog, "edit-order-name")->setText("BUDI KETIGA");
    clickAndSettle(dialog, "save-order-status");
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_TRUE(session_->errorCode().has_value());
    // The message matches both orderMessage of the session's error code and the REVISION_CONFLICT
    // text, so that is the code the session reported.
    EXPECT_EQ(dialog->message(), orderMessage(*session_->errorCode()));
    EXPECT_EQ(dialog->message(), orderMessage("REVISION_CONFLICT"));
    // The typed name survives the failure and the dialog is no longer busy, so the save can be
    // tried again.
    EXPECT_EQ(test::find<QLineEdit>(dialog, "edit-order-name")->text(), "BUDI KETIGA");
    EXPECT_FALSE(dialog->busy());
    delete dialog;
}

// ---- exchange -----------------------------------------------------------------------------------

class ExchangeDialogTest : public OrdersTest
{
protected:
    void SetUp() override
    {
        OrdersTest::SetUp();
        Scenario scenario;
        // The third schedule argument sets each delivery's room; s12 has room for a single order,
        // which the capacity test uses.
        scenario.schedule("s7", 7, 3);
        scenario.schedule("s9", 9, 3);
        scenario.schedule("s10", 10, 5);
        scenario.schedule("s12", 12, 1);
        a_ = scenario.order("s7", {"ANI"})[0];
        b_ = scenario.order("s9", {"BUDI"})[0];
        c_ = scenario.order("s7", {"CICI"})[0];
        d_ = scenario.order("s10", {"DODI"})[0];
        picked_ = scenario.order("s7", {"EKO"})[0];
        scenario.pickup(picked_, 7);
        // setSchedules replaces the list with the same four. The fourth argument, true, marks s10,
        // the schedule the tests call closed.
        scenario.setSchedules({Schedule("s7", march(7), 3), Schedule("s9", march(9), 3),
                               Schedule("s10", march(10), 5, true), Schedule("s12", march(12), 1)});
        seed(scenario);
        // FAJAR is added on s9 through the session with nik16 after seeding; he is the order the
        // NIK searches find.
        addOrders(session_, "s9", {{.name = "FAJAR", .nik = nik16}});
        f_ = unitNamed(*session_->ledger(), "FAJAR")->id();
    }
    ExchangeDialog* openDialog()
    {
        // Every dialog is opened for A, ANI's order on s7, looked up in the current ledger.
        auto* dialog = new ExchangeDialog(session_, session_->ledger()->unit(a_), orderMessage, host_);
        present(dialog);
        return dialog;
    }
    // Reduces units, or schedules in the overload below, to ids so whole lists compare in one
    // expectation.
    static std::vector<std::string> ids(const std::vector<UnitPtr>& units)
    {
        std::vector<std::string> out;
        for (const auto& unit : units) {
            out.push_back(unit->id());
        }
        return out;
    }
    static std::vector<std::string> ids(const std::vector<SchedulePtr>& schedules)
    {
        std::vector<std::string> out;
        for (const auto& schedule : schedules) {
            out.push_back(schedule->id());
        }
        return out;
    }
    std::string a_, b_, c_, d_, picked_, f_;
};

TEST_F(ExchangeDialogTest, CandidatesAndSearchByNameOrNik)
{
    auto* dialog = openDialog();
    // Neither A itself nor a picked-up order; the closed schedule's order may still move.
    EXPECT_EQ(ids(dialog->candidates()), (std::vector<std::string>{b_, c_, d_, f_}));
    auto* search = test::find<QLineEdit>(dialog, "exchange-search");
    // The NIK search ignores the spaces typed between groups and matches any part: "900001" is the
    // tail of FAJAR's nik16. The name search is not case-sensitive, so "bud" finds BUDI.
    const std::vector<std::pair<QString, std::vector<std::string>>> searches = {
        {"bud", {b_}}, {"320101 0101", {f_}}, {"3201010101", {f_}}, {"900001", {f_}}, {"zzz", {}}};
    for (const auto& [query, expected] : searches) {
        SCOPED_TRACE(query.toStdString());
        search->setText(query);
        EXPECT_EQ(ids(dialog->candidates()), expected);
        // The empty-state label shows exactly when no candidate matches.
        EXPECT_EQ(test::find<QLabel>(dialog, "exchange-empty")->isVisible(), expected.empty());
    }
    delete dialog;
}

TEST_F(ExchangeDialogTest, DefaultTargetsAndClosedSchedulesNeverOffered)
{
    auto* dialog = openDialog();
    const LedgerPtr ledger = session_->ledger();
    // A's targets leave out its own s7 and the closed s10, which leaves s9 and s12 in date order.
    EXPECT_EQ(ids(dialog->targetChoices(*ledger->unit(a_))), (std::vector<std::string>{"s9", "s12"}));

    struct Case
    {
        std::string partner;
        std::optional<std::string> targetA, targetB;
    };
    const std::vector<Case> cases = {
        {b_, "s9", "s7"},                 // a plain swap
        {c_, std::nullopt, std::nullopt}, // same schedule as A
        {d_, std::nullopt, "s7"},         // B's schedule is closed
    };
    // Traced. With B, the defaults swap the two dates. With C, on A's own s7, neither side gets a
    // target. With D, on the closed s10, A gets none because s10 is never offered, while B may
    // still go to s7. The confirm button needs both targets.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.partner);
        dialog->choosePartner(ledger->unit(c.partner));
        EXPECT_EQ(dialog->targetOfA(), c.targetA);
        EXPECT_EQ(dialog->targetOfB(), c.targetB);
        EXPECT_EQ(test::find<QPushButton>(dialog, "confirm-exchange")->isEnabled(), c.targetA && c.targetB);
        auto* boxA = test::find<QComboBox>(dialog, "exchange-target-a-" + QString::fromStdString(a_));
        for (int i = 0; i < boxA->count(); ++i) {
            EXPECT_NE(boxA->itemData(i).toString(), "s10");
        }
        // "exchange-change-b" drops the partner and brings the search back, so each case starts
        // without a partner.
        QTest::mouseClick(test::find<QPushButton>(dialog, "exchange-change-b"), Qt::LeftButton);
        EXPECT_FALSE(dialog->partner());
        EXPECT_TRUE(test::find<QLineEdit>(dialog, "exchange-search")->isVisible());
    }
    delete dialog;
}

TEST_F(ExchangeDialogTest, CapacityLineAndSwapSavedTogether)
{
    auto* dialog = openDialog();
    QPointer<ExchangeDialog> guard(dialog);
    const LedgerPtr ledger = session_->ledger();
    dialog->choosePartner(ledger->unit(b_));
    auto* capacity = test::find<QLabel>(dialog, "exchange-capacity");
    auto* save = test::find<QPushButton>(dialog, "confirm-exchange");
    // Both to the schedule with one free place.
    dialog->setTargets("s12", "s12");
    EXPECT_TRUE(capacity->isVisible());
    // Both orders would need a place on s12, which has one, so the check refuses and saving is
    // disabled.
    EXPECT_EQ(capacity->text(), "Kuota tujuan tidak cukup. Pilih kombinasi tanggal lain.");
    EXPECT_FALSE(save->isEnabled());
    // A to s12 uses its single place. B to s7 can take the place A leaves, since s7 already holds
    // three orders against 3.
    dialog->setTargets("s12", "s7");
    EXPECT_FALSE(capacity->isVisible());
    EXPECT_TRUE(save->isEnabled());
    dialog->setTargets("s9", "s7");
    // The summary lists each order's move as old date to new date.
    EXPECT_EQ(test::find<QLabel>(dialog, "exchange-summary")->text(),
              "A: 7/3/2026 → 9/3/2026\nB: 9/3/2026 → 7/3/2026");
    EXPECT_TRUE(save->isEnabled());

    const std::int64_t revision = ledger->revision();
    clickAndSettle(dialog, "confirm-exchange");
    ASSERT_TRUE(waitUntil([&] { return guard && guard->result() == QDialog::Accepted; }));
    const LedgerPtr after = session_->ledger();
    // Both moves land in a single commit, revision plus one.
    EXPECT_EQ(after->revision(), revision + 1);
    EXPECT_EQ(after->unit(a_)->scheduleId(), "s9");
    EXPECT_EQ(after->unit(b_)->scheduleId(), "s7");
    delete dialog;
}

TEST_F(ExchangeDialogTest, ALedgerChangedElsewhereFailsWithTheRevisionMessage)
{
    auto* dialog = openDialog();
    dialog->choosePartner(session_->ledger()->unit(b_));
    // Adding GITA through the same session moves its ledger on while the dialog keeps the one it
    // opened with. The confirm button is still enabled, so the failure comes from the save and not
    // from the form.
    addOrders(session_, "s12", {{.name = "GITA"}}); // the session moves on past the dialog's ledger
    ASSERT_TRUE(test::find<QPushButton>(dialog, "confirm-exchange")->isEnabled());
    clickAndSettle(dialog, "confirm-exchange");
    EXPECT_TRUE(dialog->isVisible());
    // The failure keeps the chosen partner and A's target as they were.
    EXPECT_EQ(session_->errorCode(), "REVISION_CONFLICT");
    EXPECT_EQ(dialog->message(), orderMessage("REVISION_CONFLICT"));
    EXPECT_EQ(dialog->targetOfA(), "s9");
    EXPECT_EQ(dialog->partner()->id(), b_);
    delete dialog;
}

// ---- delivery change ----------------------------------------------------------------------------

class DeliveryChangeDialogTest : public OrdersTest
{
protected:
    void SetUp() override
    {
        OrdersTest::SetUp();
        Scenario scenario;
        // s5, with the earliest date, and s11, closed by setSchedules below, are the two
        // deliveries the reschedule test expects to be left out.
        scenario.schedule("s5", 5, 5);
        scenario.schedule("s7", 7, 5);
        scenario.schedule("s8", 8, 5);
        scenario.schedule("s9", 9, 3);
        scenario.schedule("s11", 11, 5);
        // s7 has two waiting orders and EKO's picked-up one. s8 has two waiting orders and no
        // pickup, so it is the delivery that can be moved by date alone.
        waiting_ = scenario.order("s7", {"ANI", "BUDI"});
        picked_ = scenario.order("s7", {"EKO"})[0];
        scenario.pickup(picked_, 7);
        quiet_ = scenario.order("s8", {"WATI", "YUNI"});
        scenario.order("s9", {"ZAKI"});
        scenario.setSchedules({Schedule("s5", march(5), 5), Schedule("s7", march(7), 5),
                               Schedule("s8", march(8), 5), Schedule("s9", march(9), 3),
                               Schedule("s11", march(11), 5, true)});
        seed(scenario);
    }
    DeliveryChangeDialog* openDialog(const std::string& source, bool dateOnly)
    {
        // dateOnly switches between moving the whole delivery to a new date and moving its orders
        // to another existing schedule, as the two window titles show.
        auto* dialog = new DeliveryChangeDialog(session_, source, orderMessage, dateOnly, host_);
        present(dialog);
        return dialog;
    }
    std::vector<std::string> waiting_, quiet_;
    std::string picked_;
};

TEST_F(DeliveryChangeDialogTest, DateOnlyMoveOfADeliveryWithPickupsIsRefusedByTheCheck)
{
    auto* dialog = openDialog("s7", true);
    EXPECT_EQ(dialog->windowTitle(), "Ubah tanggal pengantaran");
    EXPECT_FALSE(test::find<QPushButton>(dialog, "preview-delivery-change")->isEnabled()); // no date yet
    dialog->setNewDate(march(14));
    // Traced: s7's two waiting orders are selected and EKO's picked-up order is not; the 5 matches
    // s7's own quota.
    EXPECT_EQ(test::find<QLabel>(dialog, "delivery-status")->text(),
              "2 pesanan dipilih · kapasitas tersedia 5 tabung");
    const int commits = remote_->commits;
    // The refusal comes from the check itself: no confirmation opens and no commit reaches the
    // backend.
    QTest::mouseClick(test::find<QPushButton>(dialog, "preview-delivery-change"), Qt::LeftButton);
    // Lets the check's result reach the dialog before its message is read.
    QApplication::processEvents();
    EXPECT_EQ(dialog->message(), orderMessage("DELIVERY_HAS_PICKUPS"));
    EXPECT_FALSE(has(dialog, "delivery-confirm"));
    EXPECT_EQ(remote_->commits, commits);
    delete dialog;
}

TEST_F(DeliveryChangeDialogTest, DateOnlyMoveConfirmsAndSavesToTheNewSchedule)
{
    auto* dialog = openDialog("s8", true);
    QPointer<DeliveryChangeDialog> guard(dialog);
    dialog->setNewDate(march(15));
    // A quota of 0 drops the capacity from the status and keeps the preview disabled.
    test::find<QLineEdit>(dialog, "delivery-quota")->setText("0");
    EXPECT_EQ(test::find<QLabel>(dialog, "delivery-status")->text(), "2 pesanan dipilih");
    EXPECT_FALSE(test::find<QPushButton>(dialog, "preview-delivery-change")->isEnabled());
    // A quota of 1 against 2 selected orders is 1 short, which the shortfall line states.
    test::find<QLineEdit>(dialog, "delivery-quota")->setText("1");
    EXPECT_EQ(test::find<QLabel>(dialog, "delivery-shortfall")->text(),
              "Kuota kurang 1 tabung. Kurangi pilihan atau sesuaikan kuota tujuan.");
    EXPECT_FALSE(test::find<QPushButton>(dialog, "preview-delivery-change")->isEnabled());
    // A quota of 6 leaves room for both orders, and the date button now reads the chosen day.
    test::find<QLineEdit>(dialog, "delivery-quota")->setText("6");
    EXPECT_EQ(test::find<QPushButton>(dialog, "delivery-date")->text(), "15/3/2026");

    QTest::mouseClick(test::find<QPushButton>(dialog, "preview-delivery-change"), Qt::LeftButton);
    QDialog* confirm = modal("delivery-confirm");
    ASSERT_TRUE(confirm);
    // Traced: 2 orders moved, 6 − 2 = 4 places left, and 0 picked-up orders stay behind because s8
    // had none.
    EXPECT_EQ(test::find<QLabel>(confirm, "delivery-confirm-text")->text(),
              "Dari 8/3/2026 → 15/3/2026\n2 pesanan / tabung dipindahkan.\nSisa kuota tujuan: 4 tabung.\n\n"
              "0 pesanan yang sudah diambil tetap di jadwal lama, beserta rincian asli.\n"
              "Asal pesanan dan waktu pemesanan tetap tersimpan.");
    const std::int64_t revision = session_->ledger()->revision();
    QTest::mouseClick(test::find<QPushButton>(confirm, "confirm-delivery-change"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return guard && guard->result() == QDialog::Accepted; }, seconds(10)));
    // savedTarget equals the new schedule only after a successful save; the failing test below
    // expects it empty.
    ASSERT_EQ(dialog->savedTarget(), dialog->newScheduleId());
    const LedgerPtr ledger = session_->ledger();
    EXPECT_EQ(ledger->revision(), revision + 1);
    // The new schedule holds the chosen date and quota, and both s8 orders now point at it.
    const Schedule& moved = *ledger->schedule(dialog->newScheduleId());
    EXPECT_EQ(moved.date(), march(15));
    EXPECT_EQ(moved.quota(), 6);
    for (const auto& id : quiet_) {
        EXPECT_EQ(ledger->unit(id)->scheduleId(), dialog->newScheduleId());
    }
    delete dialog;
}

TEST_F(DeliveryChangeDialogTest, RescheduleModeTargetsSelectionAndCheckAgain)
{
    auto* dialog = openDialog("s7", false);
    EXPECT_EQ(dialog->windowTitle(), "Jadwalkan ulang pesanan");
    // Neither the past s5 nor the closed s11 nor the source itself.
    std::vector<std::string> choices;
    for (const auto& schedule : dialog->targetChoices()) {
        choices.push_back(schedule->id());
    }
    EXPECT_EQ(choices, (std::vector<std::string>{"s8", "s9"}));
    auto* target = test::find<QComboBox>(dialog, "delivery-target");
    // s9 is the item at index 2; its quota of 3 less ZAKI's one order leaves 2.
    EXPECT_EQ(target->itemText(2), "9/3/2026 · 2 tersisa");

    // Choosing an existing schedule hides the date and quota fields, which belong to the new-date
    // case.
    dialog->setTarget("s9");
    EXPECT_FALSE(test::find<QPushButton>(dialog, "delivery-date")->isVisible());
    EXPECT_FALSE(test::find<QLineEdit>(dialog, "delivery-quota")->isVisible());
    EXPECT_EQ(test::find<QLabel>(dialog, "delivery-status")->text(),
              "2 pesanan dipilih · kapasitas tersedia 2 tabung");
    // Every waiting order starts selected. Unticking one clears select-all, unticking both
    // disables submitting, and select-all ticks them again.
    auto* all = test::find<QCheckBox>(dialog, "delivery-select-all");
    auto* submit = test::find<QPushButton>(dialog, "preview-delivery-change");
    EXPECT_TRUE(all->isChecked());
    test::find<QCheckBox>(dialog, "delivery-select-" + QString::fromStdString(waiting_[0]))->click();
    EXPECT_FALSE(all->isChecked());
    EXPECT_TRUE(submit->isEnabled());
    test::find<QCheckBox>(dialog, "delivery-select-" + QString::fromStdString(waiting_[1]))->click();
    EXPECT_FALSE(submit->isEnabled()); // nothing selected
    all->click();
    // selected() gives the ids in the delivery's order, equal to waiting_.
    EXPECT_EQ(dialog->selected(), waiting_);

    // "Periksa kembali" returns with everything kept and nothing saved.
    const int commits = remote_->commits;
    QTest::mouseClick(submit, Qt::LeftButton);
    QDialog* confirm = modal("delivery-confirm");
    ASSERT_TRUE(confirm);
    // The back button returns to the dialog without saving.
    QTest::mouseClick(test::find<QPushButton>(confirm, "delivery-confirm-back"), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->targetId(), "s9");
    EXPECT_EQ(dialog->selected(), waiting_);
    EXPECT_EQ(remote_->commits, commits);
    delete dialog;
}

TEST_F(DeliveryChangeDialogTest, ASaveAfterTheLedgerChangedElsewhereFailsAndKeepsTheChoices)
{
    auto* dialog = openDialog("s7", false);
    dialog->setTarget("s8");
    // The session's ledger moves on before the preview, so the dialog's save is made against an
    // older revision.
    addOrders(session_, "s9", {{.name = "GITA"}});
    QTest::mouseClick(test::find<QPushButton>(dialog, "preview-delivery-change"), Qt::LeftButton);
    QDialog* confirm = modal("delivery-confirm");
    ASSERT_TRUE(confirm);
    QTest::mouseClick(test::find<QPushButton>(confirm, "confirm-delivery-change"), Qt::LeftButton);
    // Waits for both the dialog and the session to go idle, then runs pending events so the
    // failure has reached the form.
    waitUntil([&] { return !dialog->busy() && !session_->busy(); }, seconds(10));
    QApplication::processEvents();
    EXPECT_TRUE(dialog->isVisible());
    // savedTarget stays empty, the failure shows the REVISION_CONFLICT text, and both target and
    // selection are kept.
    EXPECT_FALSE(dialog->savedTarget());
    EXPECT_EQ(dialog->message(), orderMessage("REVISION_CONFLICT"));
    EXPECT_EQ(dialog->targetId(), "s8");
    EXPECT_EQ(dialog->selected(), waiting_);
    delete dialog;
}

} // namespace
