// The operator's aids of a delivery day, driven through the keyboard: warnings about a NIK that
// looks impossible (batch, edit, exchange), the orders one NIK already has and the monthly limit
// (settings tab, batch and edit dialogs), the number received from a short delivery, and a
// cancellation taken back from the order menu. Every NIK here is made up.

#include "OrdersTestSupport.h"
#include "domain/CylinderInventory.h"
#include "session/SyncPreferences.h"
#include "workspace/BatchOrderDialog.h"
#include "workspace/CylinderForm.h"
#include "workspace/CylinderPanel.h"
#include "workspace/EditOrderDialog.h"
#include "workspace/ExchangeDialog.h"
#include "workspace/OrderActions.h"
#include "workspace/SessionRules.h"
#include "workspace/SettingsTab.h"

#include <QAction>
#include <QMenu>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

using namespace korvila;
using namespace korvila::test;

namespace {

// BUDI's NIK: two orders on the 7th and one on the 14th of March.
const std::string budiNik = "3201011203950007";

// A NIK for each doubt and the warning the dialogs show for it. Today is 7 March 2026, so a
// birth date of 12 March 2026 has not come yet.
const struct
{
    // Each entry fails a different check. The last one fails three checks, and its expected text
    // joins the three earlier messages with semicolons in the same order. So a dialog passes only
    // if it reports every failed check, not just the first.
    const char* nik;
    const char* warning;
} doubtfulNiks[] = {
    {"9901011203950007", "Periksa NIK dengan KTP: 2 angka pertama bukan kode provinsi."},
    {"3201013202950007", "Periksa NIK dengan KTP: tanggal lahir (angka ke-7 sampai 12) tidak ada."},
    {"3201011203260007", "Periksa NIK dengan KTP: tanggal lahir (angka ke-7 sampai 12) belum lewat."},
    {"3201011203950000", "Periksa NIK dengan KTP: 4 angka terakhir tidak boleh 0000."},
    {"9901014003950000", "Periksa NIK dengan KTP: 2 angka pertama bukan kode provinsi; tanggal lahir (angka "
                         "ke-7 sampai 12) tidak ada; 4 angka terakhir tidak boleh 0000."},
};

// Fixture for the delivery-day aids. On top of OrdersTest it adds helpers that seed orders through
// the same save path the workspace uses, plus a keyboard helper that fires the dialogs'
// per-keystroke checks.
class DeliveryDayAidsTest : public OrdersTest
{
protected:
    // Books two March schedules with room for 40 each. Then BUDI gets two cylinders on the 7th and
    // one on the 14th, all under budiNik, so the later counts expect 3 in the month and 2 on s7.
    void seedBudi()
    {
        Scenario scenario;
        scenario.schedule("s7", 7, 40);
        scenario.schedule("s14", 14, 40);
        seed(scenario);
        addOrders("s7", {{.name = "BUDI", .quantity = 2, .nik = budiNik}});
        // A quantity of 2 adds two units, so back() is the last of BUDI's. Its customer id links
        // the order on the 14th to the same customer instead of creating a new one.
        const std::string budi = session_->ledger()->units().back()->customerId();
        addOrders("s14", {{.name = "BUDI", .customerId = budi, .nik = budiNik}});
    }

    // Saves all lines as one batch on the given schedule. The expected revision is read inside the
    // save lambda from the ledger it receives, so it matches the ledger the rule runs against.
    // ASSERT_TRUE only leaves this helper on failure, and the message carries the session's error
    // code.
    void addOrders(const std::string& scheduleId, const std::vector<CustomerOrderDraft::Fields>& lines)
    {
        std::vector<CustomerOrderDraft> drafts(lines.begin(), lines.end());
        const OrderRules rules = rulesFor(*session_);
        const Day today = session_->today();
        ASSERT_TRUE(runTask(session_->save([&](const LedgerPtr& l) {
            return rules.addBatch(l, {.expectedRevision = l->revision(),
                                      .today = today,
                                      .scheduleId = scheduleId,
                                      .drafts = drafts});
        }))) << session_->errorCode().value_or("");
    }

    // Replaces the text of the focused field by typing, as a user selecting it all would.
    static void retype(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        field->selectAll();
        // Select-all then Backspace empties the field first. keyClicks then types character by
        // character, so the dialogs recompute their warnings after every key, as they would for a
        // person typing.
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }

    // Returns null when no limit question is open. Callers assert on it before touching its
    // widgets.
    QDialog* limitQuestion() { return modal(QStringLiteral("nik-limit-dialog")); }
};

// One batch row receives each doubtful NIK in turn. Then a NIK too short to judge and a plausible
// one. Finally the doubtful NIK is saved anyway, proving the warning is advisory.
TEST_F(DeliveryDayAidsTest, BatchWarnsAboutImpossibleNiksAndStillSaves)
{
    Scenario scenario;
    scenario.schedule("s7", 7, 40);
    seed(scenario);
    auto* dialog = new BatchOrderDialog(session_, "s7", orderMessage, host_);
    // Accepting may delete the dialog, so a QPointer is used to tell a closed dialog from a live
    // one.
    QPointer<BatchOrderDialog> guard(dialog);
    present(dialog);
    QLineEdit* name = test::find<QLineEdit>(dialog, "customer-name-0");
    name->setFocus();
    QTest::keyClicks(name, "andi");
    // Tab from the name must land on the NIK field of the same row. The assertion holds the tab
    // order in place.
    QTest::keyClick(name, Qt::Key_Tab);
    auto* nik = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_EQ(nik->objectName(), "customer-nik-0");
    for (const auto& c : doubtfulNiks) {
        retype(nik, QString::fromLatin1(c.nik));
        EXPECT_EQ(dialog->nikWarning(0), QString::fromUtf8(c.warning)) << c.nik;
    }
    // Fifteen digits: the check waits for all sixteen before warning.
    retype(nik, "320101120395000");
    EXPECT_TRUE(dialog->nikWarning(0).isEmpty()) << "incomplete: nothing to check yet";
    // The seventh… correction: the sixteenth digit completes a NIK that passes every check. No
    // orders exist in this test, so no other message appears either.
    QTest::keyClicks(nik, "7");
    EXPECT_TRUE(dialog->nikWarning(0).isEmpty()) << "a plausible NIK";

    // A warning never stops the save.
    retype(nik, "9901011203950007");
    // Ctrl+Return saves from any field of the batch dialog.
    QTest::keyClick(nik, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return !guard || guard->result() == QDialog::Accepted; }, seconds(10)));
    EXPECT_EQ(session_->ledger()->units().back()->nik(), "9901011203950007");
    // If the dialog already deleted itself, guard.data() is null and the delete does nothing.
    delete guard.data();
}

// Counts for a NIK gather saved orders and the rows still in the dialog. Past the limit, the save
// first asks for confirmation.
TEST_F(DeliveryDayAidsTest, BatchShowsTheOrdersOfANikAndAsksPastTheLimit)
{
    seedBudi();
    const std::size_t before = session_->ledger()->units().size();
    auto* dialog = new BatchOrderDialog(session_, "s7", orderMessage, host_);
    QPointer<BatchOrderDialog> guard(dialog);
    present(dialog);
    EXPECT_TRUE(dialog->nikCount(0).isEmpty()) << "no NIK and no customer yet";

    // Picking BUDI from the suggestions: his three orders of March, two on this delivery.
    QLineEdit* name = test::find<QLineEdit>(dialog, "customer-name-0");
    name->setFocus();
    QTest::keyClicks(name, "bud");
    // Down moves into the name suggestions, and Return on the focused suggestion picks BUDI. The
    // row then takes his NIK from the customer.
    QTest::keyClick(name, Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // The 3 is the two units on s7 plus one on s14. The 2 counts only s7, the schedule this dialog
    // books.
    EXPECT_EQ(dialog->nikCount(0), "Bulan ini: 3 pesanan, 2 di jadwal ini.");
    EXPECT_TRUE(dialog->limitWarning(0).isEmpty()) << "no limit set";

    // A second row typing BUDI's NIK for someone new counts the same person.
    dialog->setMonthlyLimit(4);
    dialog->addRow();
    QTest::keyClicks(test::find<QLineEdit>(dialog, "customer-name-1"), "ani");
    QTest::keyClicks(test::find<QLineEdit>(dialog, "customer-nik-1"), QString::fromStdString(budiNik));
    EXPECT_EQ(dialog->nikCount(1), "Bulan ini: 3 pesanan, 2 di jadwal ini.");
    // With a limit of 4, three saved orders plus one unit on each row make 5. Both rows carry the
    // same NIK, so both show the same warning.
    const QString past = "Melebihi batas 4 pesanan per NIK per bulan: menjadi 5 bila disimpan.";
    EXPECT_EQ(dialog->limitWarning(0), past);
    EXPECT_EQ(dialog->limitWarning(1), past);
    EXPECT_TRUE(test::find<QLabel>(dialog, "customer-limit-warning-1")->isVisible());

    // The question before saving; Enter keeps the form (checking again is the default).
    QTest::keyClick(test::find<QLineEdit>(dialog, "customer-quantity-1"), Qt::Key_Return,
                    Qt::ControlModifier);
    QDialog* question = limitQuestion();
    ASSERT_TRUE(question);
    // Rows are numbered from 1 in the question, and the customer's name follows in brackets.
    EXPECT_TRUE(test::find<QLabel>(question, "dialog-text")->text().startsWith("Pemesan 1 (BUDI): " + past));
    // Enter takes the default button, which returns to the form without saving.
    QTest::keyClick(question, Qt::Key_Return);
    // The answer reaches the save on the next turn of the event loop.
    ASSERT_TRUE(waitUntil([&] { return guard && !guard->busy(); }));
    EXPECT_EQ(session_->ledger()->units().size(), before);
    ASSERT_TRUE(guard && guard->isVisible());

    // Lowering the second row to nothing brings the month back to the limit: no question.
    retype(test::find<QLineEdit>(dialog, "customer-quantity-1"), "0");
    EXPECT_TRUE(dialog->limitWarning(0).isEmpty());
    // A quantity of 2 gives 3 + 1 + 2 = 6, over the limit again, so the next save asks once more.
    retype(test::find<QLineEdit>(dialog, "customer-quantity-1"), "2");
    // "Tetap simpan" saves past the limit.
    QTest::keyClick(test::find<QLineEdit>(dialog, "customer-quantity-1"), Qt::Key_Return,
                    Qt::ControlModifier);
    question = limitQuestion();
    ASSERT_TRUE(question);
    QTest::mouseClick(test::find<QPushButton>(question, "nik-limit-save"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !guard || guard->result() == QDialog::Accepted; }, seconds(10)));
    // Three new units: one from BUDI's row and two from the second row.
    EXPECT_EQ(session_->ledger()->units().size(), before + 3);
    delete guard.data();
}

// The edit dialog recounts against whatever NIK is being typed. It warns when the NIK belongs to
// someone else, and asks before saving past the limit.
TEST_F(DeliveryDayAidsTest, EditCountsTheNewNikWarnsAndAsksPastTheLimit)
{
    seedBudi();
    addOrders("s7", {{.name = "SITI"}});
    const UnitPtr siti = session_->ledger()->units().back();
    auto* dialog = new EditOrderDialog(session_, siti, orderMessage, host_);
    QPointer<EditOrderDialog> guard(dialog);
    present(dialog);
    dialog->setMonthlyLimit(3);
    // Without a NIK, the customer's own orders: this one.
    EXPECT_EQ(dialog->nikCount(), "Bulan ini: 1 pesanan, 1 di jadwal ini.");
    auto* nik = test::find<QLineEdit>(dialog, "edit-order-nik");
    // A well-formed NIK except that digits 7 to 12 hold an impossible day, so only the date
    // message appears.
    retype(nik, "3201014003950007");
    EXPECT_EQ(dialog->nikWarning(),
              "Periksa NIK dengan KTP: tanggal lahir (angka ke-7 sampai 12) tidak ada.");
    // BUDI's NIK: his three and this one.
    retype(nik, QString::fromStdString(budiNik));
    EXPECT_TRUE(dialog->nikWarning().startsWith("NIK ini sudah dipakai oleh BUDI."));
    // 4 is BUDI's three plus SITI's order itself. 3 on this schedule is BUDI's two on s7 plus
    // SITI's.
    EXPECT_EQ(dialog->nikCount(), "Bulan ini: 4 pesanan, 3 di jadwal ini.");
    EXPECT_EQ(dialog->limitWarning(), "Melebihi batas 3 pesanan per NIK per bulan: menjadi 4 bila disimpan.");

    // Return in the NIK field submits the edit, which stops at the limit question because 4
    // exceeds 3.
    QTest::keyClick(nik, Qt::Key_Return);
    QDialog* question = limitQuestion();
    ASSERT_TRUE(question);
    QTest::keyClick(question, Qt::Key_Escape); // backing out is checking again
    ASSERT_TRUE(waitUntil([&] { return guard && !guard->busy(); }));
    // Escape saved nothing, so SITI's stored unit still has no NIK.
    EXPECT_FALSE(session_->ledger()->unit(siti->id())->nik());

    QTest::keyClick(nik, Qt::Key_Return);
    question = limitQuestion();
    ASSERT_TRUE(question);
    QTest::mouseClick(test::find<QPushButton>(question, "nik-limit-save"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !guard || guard->result() == QDialog::Accepted; }, seconds(10)));
    EXPECT_EQ(session_->ledger()->unit(siti->id())->nik(), budiNik);
    delete guard.data();
}

// The exchange search checks the NIK only when the text reads as one. A name is searched without
// any warning.
TEST_F(DeliveryDayAidsTest, ExchangeSearchWarnsAboutAnImpossibleNik)
{
    seedBudi();
    auto* dialog = new ExchangeDialog(session_, session_->ledger()->units().front(), orderMessage, host_);
    present(dialog);
    auto* search = test::find<QLineEdit>(dialog, "exchange-search");
    for (const auto& c : doubtfulNiks) {
        retype(search, QString::fromLatin1(c.nik));
        EXPECT_EQ(dialog->nikWarning(), QString::fromUtf8(c.warning)) << c.nik;
    }
    retype(search, "budi");
    EXPECT_TRUE(dialog->nikWarning().isEmpty()) << "a name is just a search";
    retype(search, QString::fromStdString(budiNik));
    // A known NIK in the search gets no warning here. The "already used" message belongs to the
    // edit dialog only.
    EXPECT_TRUE(dialog->nikWarning().isEmpty());
    delete dialog;
}

// The settings tab stores the limit in preferences under a key built from the server address and
// business id. A batch dialog opened afterwards picks up that limit.
TEST_F(DeliveryDayAidsTest, TheLimitIsSetInTheSettingsTabAndReachesTheBatchDialog)
{
    seedBudi();
    WorkspaceHooks hooks;
    installOrderHooks(hooks);
    WorkspaceOptions options;
    options.hooks = hooks;
    WorkspacePage* page = open(std::move(options));
    page->setCurrentTab(WorkspacePage::settings);
    settle();
    auto* box = find<QSpinBox>("nik-monthly-limit");
    // The box is enabled only once the stored value has been loaded. Keys sent earlier would be
    // lost.
    ASSERT_TRUE(waitUntil([&] { return box->isEnabled(); }));
    EXPECT_EQ(box->text(), "Tanpa batas");
    SecureNikLimit stored(preferences_, session_->serverAddress(), session_->businessId());
    EXPECT_FALSE(preferences_->peek(stored.key()));

    box->setFocus();
    // Starting from 0, shown as the no-limit text, two Up steps reach 2. Return commits the value.
    QTest::keyClick(box, Qt::Key_Up);
    QTest::keyClick(box, Qt::Key_Up);
    QTest::keyClick(box, Qt::Key_Return);
    // The value is stored as text, so "2" is compared as a string.
    ASSERT_TRUE(waitUntil([&] { return preferences_->peek(stored.key()) == QStringLiteral("2"); }));
    EXPECT_EQ(find<SettingsTab>("settings-tab")->nikLimit(), 2);

    page->setCurrentTab(WorkspacePage::today);
    settle();
    QTest::mouseClick(find<QPushButton>("add-orders"), Qt::LeftButton);
    auto* batch = qobject_cast<BatchOrderDialog*>(modal("batch-order-dialog"));
    ASSERT_TRUE(batch);
    // The limit reaches the new dialog asynchronously, so the test waits instead of reading it at
    // once.
    ASSERT_TRUE(waitUntil([&] { return batch->monthlyLimit() == 2; }));
    QTest::keyClicks(test::find<QLineEdit>(batch, "customer-name-0"), "ani");
    QTest::keyClicks(test::find<QLineEdit>(batch, "customer-nik-0"), QString::fromStdString(budiNik));
    // Three saved orders plus this row's one make 4, past the limit of 2.
    EXPECT_EQ(batch->limitWarning(0), "Melebihi batas 2 pesanan per NIK per bulan: menjadi 4 bila disimpan.");
    // Rejected closes the dialog without saving the row.
    batch->done(QDialog::Rejected);

    // Back to no limit: stored as 0, which reads as off.
    page->setCurrentTab(WorkspacePage::settings);
    settle();
    box->setFocus();
    box->selectAll();
    // Typing 0 over the selection sets the minimum, which the box displays as the no-limit text.
    QTest::keyClick(box, Qt::Key_0);
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return preferences_->peek(stored.key()) == QStringLiteral("0"); }));
    EXPECT_EQ(box->text(), "Tanpa batas");
}

// With preferences failing, the tab shows a message to try again. The box falls back to the value
// still stored.
TEST_F(DeliveryDayAidsTest, TheSettingsTabSaysWhenTheLimitCannotBeSaved)
{
    seedBudi();
    WorkspacePage* page = open();
    page->setCurrentTab(WorkspacePage::settings);
    settle();
    auto* box = find<QSpinBox>("nik-monthly-limit");
    ASSERT_TRUE(waitUntil([&] { return box->isEnabled(); }));
    preferences_->setFailing(true);
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Up);
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return shown("nik-limit-message"); }));
    EXPECT_EQ(text("nik-limit-message"), "Pilihan belum tersimpan. Coba lagi.");
    EXPECT_EQ(box->text(), "Tanpa batas") << "the stored choice stays";
    // Resets the shared preferences so they stop failing before the fixture ends.
    preferences_->setFailing(false);
}

// Adds a fresh unit lookup and a helper that cancels an order through the same rule path used by
// the workspace.
class RestoreOrderTest : public DeliveryDayAidsTest
{
protected:
    // Reads the current ledger on each call, so after a save it returns the unit as rewritten.
    UnitPtr unit(const std::string& id) { return session_->ledger()->unit(id); }
    void cancel(const std::string& id)
    {
        // Cancelling passes both the ledger revision and the unit's own revision. A stale copy of
        // either would fail the save.
        const OrderRules rules = rulesFor(*session_);
        ASSERT_TRUE(runTask(session_->save([&](const LedgerPtr& l) {
            return rules.cancelOrder(l, {.expectedRevision = l->revision(),
                                         .expectedUnitRevision = l->unit(id)->revision(),
                                         .unitId = id});
        })));
    }
};

// Three cancelled orders, one on a past day, one today and one on a schedule built with the extra
// true flag. Only today's may be restored, but the action is listed in all three menus.
TEST_F(RestoreOrderTest, TheMenuOffersRestoringWhileTheDeliveryTakesOrders)
{
    Scenario scenario;
    scenario.schedule("s5", 5, 5);
    scenario.schedule("s7", 7, 5);
    scenario.schedule("s9", 9, 5);
    const auto past = scenario.order("s5", {"ANI"});
    const auto today = scenario.order("s7", {"BUDI"});
    const auto closed = scenario.order("s9", {"CITRA"});
    scenario.setSchedules(
        {Schedule("s5", march(5), 5), Schedule("s7", march(7), 5), Schedule("s9", march(9), 5, true)});
    seed(scenario);
    // Cancel each order in turn, so every ledger unit checked below is cancelled.
    for (const auto& id : {past[0], today[0], closed[0]}) {
        cancel(id);
    }
    const LedgerPtr ledger = session_->ledger();
    const struct
    {
        const char* name;
        std::string unit;
        bool restorable;
    } cases[] = {{"passed", past[0], false}, {"today", today[0], true}, {"closed", closed[0], false}};
    for (const auto& c : cases) {
        QMenu* menu = orderMenu(host_, *ledger->unit(c.unit), ledger.get(), session_->today());
        QAction* restore = menu->findChild<QAction*>("restore");
        ASSERT_TRUE(restore) << c.name;
        EXPECT_EQ(restore->text(), "Pulihkan pesanan");
        EXPECT_EQ(restore->isEnabled(), c.restorable) << c.name;
        delete menu;
    }
    // An order that is not cancelled has nothing to restore.
    QMenu* menu = orderMenu(host_, *scenario.ledger()->unit(today[0]), ledger.get(), session_->today());
    EXPECT_FALSE(menu->findChild<QAction*>("restore"));
    delete menu;
}

// Restoring an order whose cancellation returned its deposited empty cylinder records a deposit
// again. The unit count goes back to one and the unit's claim clears.
TEST_F(RestoreOrderTest, RestoringFromTheWorkspaceMenuBooksItAgainWithItsDeposit)
{
    Scenario scenario;
    scenario.schedule("s7", 7, 5);
    const auto ids = scenario.order("s7", {"ANI"}, true, true);
    seed(scenario);
    const OrderRules rules = rulesFor(*session_);
    ASSERT_TRUE(runTask(session_->save([&](const LedgerPtr& l) {
        // Opens the stock with 10 full and 0 empty cylinders, so later balance changes come only
        // from this order.
        return rules.openCylinders(l, {.expectedRevision = l->revision(), .full = 10, .empty = 0});
    })));
    cancel(ids[0]);
    ASSERT_EQ(session_->ledger()->inventory()->balance().customerEmpty(), 0);
    WorkspaceHooks hooks;
    installOrderHooks(hooks);
    WorkspaceOptions options;
    options.hooks = hooks;
    WorkspacePage* page = open(std::move(options));
    // The order menu as a tile's menu button opens it.
    page->hooks().orderMenu(page, ids[0], nullptr);
    QMenu* menu = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu != nullptr;
    }));
    QAction* restore = menu->findChild<QAction*>("restore");
    ASSERT_TRUE(restore && restore->isEnabled());
    // Making restore the active action lets Return trigger it, as arrow keys would.
    menu->setActiveAction(restore);
    QTest::keyClick(menu, Qt::Key_Return);
    QDialog* confirm = modal("restore-order-dialog");
    ASSERT_TRUE(confirm);
    EXPECT_EQ(
        test::find<QLabel>(confirm, "dialog-text")->text(),
        "ANI\n\nPesanan kembali aktif dan memakai satu tabung dari kuota jadwal 7/3/2026.\n\nTabung kosong "
        "titipan dicatat diterima lagi: jumlah fisik bertambah satu. Pastikan tabung kosongnya memang sudah "
        "ada di pangkalan.");
    // Return accepts the confirmation, and the wait below covers the save that follows.
    QTest::keyClick(confirm, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !unit(ids[0])->cancelled(); }, seconds(10)));
    settle();
    const CylinderBalance balance = session_->ledger()->inventory()->balance();
    EXPECT_EQ(balance.customerEmpty(), 1);
    EXPECT_EQ(balance.claim(ids[0]), false);
    EXPECT_EQ(session_->ledger()->inventory()->last()->kind(), "deposit");
    // Every step rewrites the same unit: 1 at booking, 2 at cancel, 3 at restore.
    EXPECT_EQ(unit(ids[0])->revision(), 3); // booked, cancelled, restored: one history
}

// With the schedule's single place taken by BUDI, the rule refuses the restore. The ledger
// revision stays the same and ANI stays cancelled.
TEST_F(RestoreOrderTest, ARestoreRefusedByTheRuleIsShownAndChangesNothing)
{
    Scenario scenario;
    scenario.schedule("s7", 7, 1);
    const auto ids = scenario.order("s7", {"ANI"});
    seed(scenario);
    cancel(ids[0]);
    addOrders("s7", {{.name = "BUDI"}}); // the only place is taken again
    const std::int64_t revision = session_->ledger()->revision();
    OrderActions flows(host_, session_, orderMessage);
    // The flow opens the confirmation before its task is run, so the dialog can be answered first.
    // runTask then drives the refused save.
    auto restoring = flows.restore(unit(ids[0]));
    QDialog* confirm = modal("restore-order-dialog");
    ASSERT_TRUE(confirm);
    QTest::keyClick(confirm, Qt::Key_Return);
    runTask(std::move(restoring));
    EXPECT_EQ(session_->errorCode(), "QUOTA_INSUFFICIENT");
    EXPECT_EQ(session_->ledger()->revision(), revision);
    EXPECT_TRUE(unit(ids[0])->cancelled());
}

class ShortDeliveryTest : public DeliveryDayAidsTest
{
protected:
    // Builds a tall window holding one cylinder panel. The stretch below keeps the panel at its
    // natural height while its buttons are clicked.
    CylinderPanel* panel()
    {
        window_ = new KorvilaWindow;
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        auto* panel = new CylinderPanel(session_, false, page);
        column->addWidget(panel);
        column->addStretch(1);
        window_->navigator()->push(page);
        showAt(window_, QSize(900, 1400));
        return panel;
    }
};

// The receipt accepts whole numbers from 1 up to the quota, with spaces trimmed. Zero, over the
// quota, empty, negative and non-numeric input all give no value.
TEST_F(ShortDeliveryTest, TheReceiptTakesTheNumberThatCame)
{
    EXPECT_EQ(parseReceived("8", 8), 8);
    EXPECT_EQ(parseReceived(" 5 ", 8), 5);
    for (const char* refused : {"0", "9", "", "-1", "x"}) {
        EXPECT_FALSE(parseReceived(refused, 8)) << refused;
    }

    Scenario scenario;
    scenario.schedule("s7", 7, 8);
    seed(scenario);
    const OrderRules rules = rulesFor(*session_);
    ASSERT_TRUE(runTask(session_->save([&](const LedgerPtr& l) {
        // 2 full and 8 empty cylinders on hand before the delivery of quota 8 arrives.
        return rules.openCylinders(l, {.expectedRevision = l->revision(), .full = 2, .empty = 8});
    })));
    CylinderPanel* shown = panel();
    settle();
    QTest::mouseClick(test::find<QPushButton>(shown, "receive-s7"), Qt::LeftButton);
    QDialog* form = modal("cylinder-confirm-dialog");
    ASSERT_TRUE(form);
    QPointer<QDialog> guard(form);
    auto* received = test::find<QLineEdit>(form, "cylinder-received");
    EXPECT_EQ(received->text(), "8") << "the quota by default";
    EXPECT_TRUE(test::find<QLabel>(form, "cylinder-received-text")
                    ->text()
                    .startsWith("8 tabung kosong keluar dan 8 tabung isi masuk."));

    // More than the quota is refused in the form.
    retype(received, "9");
    // Nine exceeds the quota of 8. Return shows the range error and keeps the form open.
    QTest::keyClick(received, Qt::Key_Return);
    EXPECT_EQ(test::find<QLabel>(form, "cylinder-received-error")->text(),
              "Isi jumlah yang diterima: 1 sampai 8 tabung.");
    ASSERT_TRUE(guard && guard->isVisible());

    retype(received, "5");
    EXPECT_TRUE(test::find<QLabel>(form, "cylinder-received-text")
                    ->text()
                    .startsWith("5 tabung kosong keluar dan 5 tabung isi masuk."));
    QTest::keyClick(received, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([this] { return session_->ledger()->inventory()->hasReceipt("s7"); }, seconds(10)));
    const CylinderBalance balance = session_->ledger()->inventory()->balance();
    // Receiving 5 swaps empties for fulls: full goes 2 + 5 = 7 and empty goes 8 − 5 = 3.
    EXPECT_EQ(balance.ownFull(), 7);
    EXPECT_EQ(balance.ownEmpty(), 3);
    const CylinderMovement& receipt = *session_->ledger()->inventory()->last();
    EXPECT_EQ(receipt.kind(), "receipt");
    EXPECT_EQ(receipt.reason(), "Penukaran tabung dari agen");
}

} // namespace
