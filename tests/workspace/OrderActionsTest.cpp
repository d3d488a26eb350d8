// The order menu and the flows behind it against the real service: which entries an order
// offers, cancel and move with their dialogs, and the pickup of a carried order choosing the
// delivery whose allotment serves it.

#include "workspace/OrderActions.h"

#include "OrdersTestSupport.h"
#include "workspace/CarryDialog.h"
#include "workspace/PickupDialog.h"
#include "workspace/RescheduleDialog.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

using namespace korvila;
using namespace korvila::test;

namespace {

class OrderActionsTest : public OrdersTest
{
protected:
    // Builds a fresh OrderActions over the fixture's host and session, with orderMessage passed in
    // as the code-to-text function. Each test keeps one instance and runs several flows on it.
    OrderActions actions() { return OrderActions(host_, session_, orderMessage); }
    // Looks the unit up in the session's current ledger on every call, so after a commit it
    // returns the updated unit and not one taken earlier.
    UnitPtr unit(const std::string& id) { return session_->ledger()->unit(id); }
};

TEST_F(OrderActionsTest, MenuEntriesFollowTheOrdersState)
{
    Scenario scenario;
    scenario.schedule("s7", 7, 5);
    const auto ids = scenario.order("s7", {"ANI", "BUDI"});
    scenario.pickup(ids[1], 7);
    const LedgerPtr ledger = scenario.ledger();
    // change({.cancelled = true}) yields a cancelled copy that lives only in this test and in no
    // ledger. orderMenu is handed the unit itself, so no ledger entry is needed.
    const OrderUnit cancelled = ledger->unit(ids[0])->change({.cancelled = true});

    struct Case
    {
        const char* name;
        const OrderUnit* unit;
        std::vector<bool> enabled; // status, move, exchange, cancel
    };
    // Waiting orders enable all four entries, a picked-up order keeps only the status edit, and a
    // cancelled one has every entry disabled.
    const Case cases[] = {
        {"waiting", ledger->unit(ids[0]).get(), {true, true, true, true}},
        {"picked up", ledger->unit(ids[1]).get(), {true, false, false, false}},
        {"cancelled", &cancelled, {false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // orderMenu returns a menu that the test deletes itself once it has been checked.
        QMenu* menu = orderMenu(host_, *c.unit);
        const auto entries = menu->actions();
        // ASSERT keeps the index loop below within the four entries.
        ASSERT_EQ(entries.size(), 4);
        const QStringList texts{"Ubah pesanan", "Pindahkan jadwal", "Tukar jadwal", "Batalkan pesanan"};
        const QStringList values{"status", "move", "exchange", "cancel"};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(entries[i]->text(), texts[i]);
            // The data string is the entry's key. It is checked apart from the visible text, so a
            // changed label cannot hide a changed key.
            EXPECT_EQ(entries[i]->data().toString(), values[i]);
            EXPECT_EQ(entries[i]->isEnabled(), c.enabled[i]) << values[i].toStdString();
        }
        delete menu;
    }
}

TEST_F(OrderActionsTest, CancelAsksAndSavesOnlyOnConfirmation)
{
    Scenario scenario;
    scenario.schedule("s7", 7, 5);
    const auto ids = scenario.order("s7", {"ANI"}, false, true);
    seed(scenario);
    // The revision before any attempt: backing out must leave it unchanged, and confirming must
    // raise it by exactly one.
    const std::int64_t revision = session_->ledger()->revision();

    OrderActions flows = actions();
    // The returned task stays pending while the modal dialog waits for an answer. It is run to its
    // end only after a button has been clicked.
    auto first = flows.cancel(unit(ids[0]));
    QDialog* dialog = modal("cancel-order-dialog");
    ASSERT_TRUE(dialog);
    // Deposited, but no stock journal: one paragraph only.
    EXPECT_EQ(test::find<QLabel>(dialog, "dialog-text")->text(),
              "ANI\n\nSatu tabung dilepas dari kuota jadwal 7/3/2026. Catatan pesanan tetap ada di riwayat. "
              "Periksa "
              "pembayaran sebelum melanjutkan.");
    // The back button declines the cancel.
    QTest::mouseClick(test::find<QPushButton>(dialog, "cancel-order-back"), Qt::LeftButton);
    runTask(std::move(first));
    EXPECT_EQ(session_->ledger()->revision(), revision);

    // A second attempt on a freshly looked-up unit; the first attempt changed nothing, so the
    // state is the same.
    auto second = flows.cancel(unit(ids[0]));
    dialog = modal("cancel-order-dialog");
    ASSERT_TRUE(dialog);
    QTest::mouseClick(test::find<QPushButton>(dialog, "confirm-cancel-order"), Qt::LeftButton);
    runTask(std::move(second));
    EXPECT_EQ(session_->ledger()->revision(), revision + 1);
    // The cancel is read from the new ledger through unit().
    EXPECT_TRUE(unit(ids[0])->cancelled());
}

TEST_F(OrderActionsTest, RescheduleOffersLaterOpenDeliveriesWithRoom)
{
    Scenario scenario;
    scenario.schedule("s7", 7, 5);
    // The remaining counts in the target list are the third schedule argument less the orders
    // already placed. s8 has 1 and one order, leaving 0; s9 has 2 and one order, leaving 1.
    scenario.schedule("s8", 8, 1);
    scenario.schedule("s9", 9, 2);
    const auto ids = scenario.order("s7", {"ANI"});
    scenario.order("s8", {"BUDI"});
    const auto last = scenario.order("s9", {"CICI"});
    seed(scenario);

    OrderActions flows = actions();
    auto moving = flows.reschedule(unit(ids[0]));
    auto* dialog = qobject_cast<RescheduleDialog*>(modal("reschedule-dialog"));
    ASSERT_TRUE(dialog);
    auto* target = test::find<QComboBox>(dialog, "reschedule-target");
    // There are three items, and only indexes 1 and 2 are the later deliveries s8 and s9; s7, the
    // order's own delivery, is not among them.
    ASSERT_EQ(target->count(), 3);
    EXPECT_EQ(target->itemText(1), "8/3/2026 · sisa 0");
    EXPECT_EQ(target->itemText(2), "9/3/2026 · sisa 1");
    auto* confirm = test::find<QPushButton>(dialog, "confirm-reschedule-order");
    dialog->choose(1); // full: cannot be chosen
    EXPECT_FALSE(confirm->isEnabled());
    // Choosing s9, which still has one free place, is what enables the confirm button.
    dialog->choose(2);
    ASSERT_TRUE(confirm->isEnabled());
    QTest::mouseClick(confirm, Qt::LeftButton);
    runTask(std::move(moving));
    EXPECT_EQ(unit(ids[0])->scheduleId(), "s9");
    // The move keeps s7 as the original schedule id while the current one becomes s9.
    EXPECT_EQ(unit(ids[0])->originalScheduleId(), "s7");

    // From the last delivery there is nowhere to go: only the notice.
    auto nowhere = flows.reschedule(unit(last[0]));
    // With no later delivery only the notice opens, and the task still has to be run to its end
    // after the notice is closed.
    QDialog* notice = modal("notice-dialog");
    ASSERT_TRUE(notice);
    EXPECT_EQ(test::find<QLabel>(notice, "notice-text")->text(),
              "Tambahkan jadwal penyaluran yang lebih baru melalui Pengaturan.");
    QTest::mouseClick(test::find<QPushButton>(notice, "notice-ok"), Qt::LeftButton);
    runTask(std::move(nowhere));
}

TEST_F(OrderActionsTest, PickupOfACarriedOrderChoosesItsSlot)
{
    Scenario scenario;
    scenario.schedule("s3", 3, 2);
    scenario.schedule("s7", 7, 2);
    const auto ids = scenario.order("s3", {"ANI"});
    const auto regular = scenario.order("s7", {"BUDI"});
    // After carry(7), ANI, first ordered on s3, is a carry order now sitting on s7. The two
    // assertions below confirm this before the pickup starts.
    scenario.carry(7);
    seed(scenario);
    ASSERT_TRUE(unit(ids[0])->isCarry());
    ASSERT_EQ(unit(ids[0])->scheduleId(), "s7");

    OrderActions flows = actions();
    auto picking = flows.pickup(unit(ids[0]));
    auto* dialog = qobject_cast<PickupDialog*>(modal("pickup-dialog"));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(test::find<QLabel>(dialog, "dialog-title")->text(), "Ambil & lunasi ANI");
    EXPECT_EQ(test::find<QLabel>(dialog, "dialog-text")->text(),
              "Asal pesanan 3/3/2026. Pengambilan ini sekaligus menandai lunas.");
    // Three items: index 1 is the order's origin s3 and index 2 the reservation on s7 that it now
    // sits on.
    auto* slotBox = test::find<QComboBox>(dialog, "pickup-slot");
    ASSERT_EQ(slotBox->count(), 3);
    EXPECT_EQ(slotBox->itemText(1), "3/3/2026 · asal");
    EXPECT_EQ(slotBox->itemText(2), "7/3/2026 · reservasi");
    auto* confirm = test::find<QPushButton>(dialog, "confirm-pickup");
    EXPECT_FALSE(confirm->isEnabled()); // no allotment chosen yet
    // Choosing the origin makes the pickup count against s3, which is read back below as
    // pickupAllocationScheduleId.
    dialog->choose(1);
    ASSERT_TRUE(confirm->isEnabled());
    const std::int64_t revision = session_->ledger()->revision();
    QTest::mouseClick(confirm, Qt::LeftButton);
    runTask(std::move(picking));
    // Pickup and payment land in one commit, revision plus one.
    EXPECT_EQ(session_->ledger()->revision(), revision + 1);
    const UnitPtr done = unit(ids[0]);
    EXPECT_TRUE(done->pickedUp());
    EXPECT_TRUE(done->paid());
    EXPECT_EQ(done->pickupAllocationScheduleId(), "s3");

    // A regular order needs no choice.
    auto plain = flows.pickup(unit(regular[0]));
    dialog = qobject_cast<PickupDialog*>(modal("pickup-dialog"));
    ASSERT_TRUE(dialog);
    // A regular order's dialog has no slot box at all, and its confirm works without any choice.
    EXPECT_FALSE(has(dialog, "pickup-slot"));
    QTest::mouseClick(test::find<QPushButton>(dialog, "confirm-pickup"), Qt::LeftButton);
    runTask(std::move(plain));
    EXPECT_TRUE(unit(regular[0])->pickedUp());
}

} // namespace

namespace {

// The page with the order hooks: "Tambah pesanan", the tile's pickup and its order menu open
// the dialogs of this group and each commits once.
TEST_F(OrderActionsTest, TheWorkspaceOpensTheOrderWorkThroughItsHooks)
{
    Scenario scenario;
    scenario.schedule("s7", 7, 10);
    store(scenario);
    WorkspaceHooks hooks;
    // installOrderHooks fills the hooks, which reach the page only through options.hooks before
    // open() builds it.
    installOrderHooks(hooks);
    WorkspaceOptions options;
    options.hooks = hooks;
    open(std::move(options));

    QTest::mouseClick(find<QPushButton>("add-orders"), Qt::LeftButton);
    QDialog* batch = modal("batch-order-dialog");
    ASSERT_TRUE(batch);
    // The batch dialog may be deleted once it has saved, so the wait reads it through a QPointer
    // that turns null instead of dangling.
    QPointer<QDialog> batchGuard(batch);
    QLineEdit* name = test::find<QLineEdit>(batch, "customer-name-0");
    name->setFocus();
    // Typed in lower case. One customer line with quantity 2 is expected to yield two units in the
    // ledger.
    QTest::keyClicks(name, "budi");
    test::find<QLineEdit>(batch, "customer-quantity-0")->setText("2");
    QTest::mouseClick(test::find<QPushButton>(batch, "save-orders"), Qt::LeftButton);
    // The wait ends when the dialog is gone or hidden, with a ten-second limit for the save.
    ASSERT_TRUE(waitUntil([&] { return !batchGuard || !batchGuard->isVisible(); }, seconds(10)));
    // settle() lets the page catch up before widgets are looked up by name again.
    settle();
    ASSERT_EQ(session_->ledger()->units().size(), 2u);
    // The two units of the one line, by id: the first is picked up below and the second cancelled.
    const std::string first = session_->ledger()->units()[0]->id();
    const std::string second = session_->ledger()->units()[1]->id();

    // The pickup checkbox and the order menu button carry the unit id in their names, which is how
    // one tile is told from another.
    QTest::mouseClick(find<QCheckBox>(QString::fromStdString("pickup-checkbox-" + first)), Qt::LeftButton);
    QDialog* pickup = modal("pickup-dialog");
    ASSERT_TRUE(pickup);
    QTest::mouseClick(test::find<QPushButton>(pickup, "confirm-pickup"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return session_->ledger()->unit(first)->pickedUp(); }, seconds(10)));
    settle();

    QTest::mouseClick(find<QToolButton>(QString::fromStdString("order-menu-" + second)), Qt::LeftButton);
    QMenu* menu = nullptr;
    // The menu opens as a popup after the click, so the test polls for the active popup instead of
    // reading it at once.
    ASSERT_TRUE(waitUntil([&] {
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu != nullptr;
    }));
    QAction* cancel = menu->findChild<QAction*>("cancel");
    ASSERT_TRUE(cancel);
    // The popup is closed before the entry is triggered, as choosing an entry from it would close
    // it.
    menu->hide();
    cancel->trigger();
    QDialog* confirm = modal("cancel-order-dialog");
    ASSERT_TRUE(confirm);
    QTest::mouseClick(test::find<QPushButton>(confirm, "confirm-cancel-order"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return session_->ledger()->unit(second)->cancelled(); }, seconds(10)));
}

} // namespace
