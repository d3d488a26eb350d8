// The cylinder panel and its form: the pure texts and rows as tables, the panel's states and
// the form's checks over a ledger session, and one flow through opening, pickups,
// receipt, adjustment and cancellation with the figures checked after each step.

#include "workspace/CylinderPanel.h"

#include "WorkspaceTestSupport.h"
#include "domain/Ids.h"
#include "ui/KorvilaTheme.h"
#include "ui/SnackBar.h"
#include "workspace/CylinderForm.h"
#include "workspace/SessionRules.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvila::test {
namespace {

TEST(CylinderTexts, SignedFiguresAndMovementLine)
{
    // Positive values gain a "+", while zero and negatives are shown as they are.
    const std::pair<std::int64_t, const char*> figures[] = {{-1, "-1"}, {3, "+3"}, {0, "0"}, {-12, "-12"}};
    for (const auto& [value, text] : figures) {
        EXPECT_EQ(signedFigure(value), QString::fromUtf8(text)) << value;
    }
    // Full and empty sum the own and customer columns; 01:05 UTC reads 09:05 WITA.
    const CylinderMovement receipt({.id = "m",
                                    .kind = "receipt",
                                    .reason = "Penukaran tabung dari agen",
                                    .at = at(march(7), 1, 5),
                                    .ownFull = 4,
                                    .ownEmpty = -4,
                                    .customerFull = 2,
                                    .customerEmpty = -2,
                                    .scheduleId = "s"});
    // Isi is ownFull + customerFull = 4 + 2 = 6 and kosong is -4 + -2 = -6. Aset is ownFull +
    // ownEmpty = 4 - 4 = 0.
    EXPECT_EQ(movementLine(receipt), QStringLiteral("7/3/2026 09:05 WITA · isi +6 · kosong -6 · aset 0"));
    const CylinderMovement pickup({.id = "p",
                                   .kind = "pickup",
                                   .reason = "Pengambilan pesanan",
                                   .at = at(march(7), 1, 5),
                                   .customerFull = -1});
    // The pickup touches only the customer column. Isi reads -1 while aset stays 0.
    EXPECT_EQ(movementLine(pickup), QStringLiteral("7/3/2026 09:05 WITA · isi -1 · kosong 0 · aset 0"));
}

TEST(CylinderTexts, FormInput)
{
    // A nullopt result means the form refuses the input. Otherwise the pair is the expected (full,
    // empty).
    struct Case
    {
        const char *full, *empty, *reason;
        bool opening;
        std::optional<std::pair<std::int64_t, std::int64_t>> result;
    };
    const Case cases[] = {
        {"0", "0", "", true, std::pair<std::int64_t, std::int64_t>{0, 0}}, // zero stock is a valid opening
        {"10", "5", "", true, std::pair<std::int64_t, std::int64_t>{10, 5}},
        {" 7 ", "0", "", true, std::pair<std::int64_t, std::int64_t>{7, 0}},
        {"", "0", "", true, std::nullopt}, // an empty field is not 0
        {"3", "", "", true, std::nullopt},
        {"-1", "0", "", true, std::nullopt},
        {"1x", "0", "", true, std::nullopt},
        {"99999999999999999999", "0", "", true, std::nullopt}, // beyond 64 bits
        {"2", "0", "   ", false, std::nullopt},                // blank reason
        {"2", "0", "", false, std::nullopt},
        {"2", "0", " beli ", false, std::pair<std::int64_t, std::int64_t>{2, 0}},
        {"0", "0", "hitung ulang", false, std::pair<std::int64_t, std::int64_t>{0, 0}}, // the rule refuses it
    };
    // Opening ignores the reason; an adjustment needs a non-blank one. Numbers are trimmed, must
    // be non-negative and must fit in 64 bits.
    for (const Case& c : cases) {
        const auto input = parseCylinderForm(QString::fromUtf8(c.full), QString::fromUtf8(c.empty),
                                             QString::fromUtf8(c.reason), c.opening);
        SCOPED_TRACE(std::string(c.full) + "|" + c.empty + "|" + c.reason);
        ASSERT_EQ(input.has_value(), c.result.has_value());
        if (input) {
            EXPECT_EQ(input->full, c.result->first);
            EXPECT_EQ(input->empty, c.result->second);
        }
    }
}

TEST(CylinderTexts, ReceivableSchedules)
{
    Scenario scenario;
    scenario.schedule("s3", 3, 5);
    scenario.schedule("s5", 5, 5);
    scenario.schedule("s7", 7, 5);
    scenario.schedule("s8", 8, 5);
    EXPECT_TRUE(receivableSchedules(*scenario.ledger(), march(7)).empty()) << "no journal, no receipts";

    // The clock starts on 7 March at 00:00. The journal is opened with 20 empties so the receipt
    // of s5 can take place.
    SteppingRules r(at(march(7), 0));
    LedgerPtr l = r.rules.openCylinders(
        scenario.ledger(), {.expectedRevision = scenario.ledger()->revision(), .full = 0, .empty = 20});
    l = r.rules.receiveCylinders(l, {.expectedRevision = l->revision(), .scheduleId = "s5"});
    std::vector<std::string> ids;
    for (const auto& schedule : receivableSchedules(*l, march(7))) {
        ids.push_back(schedule->id());
    }
    // Today's and an old unreceived one, newest first; not the received one, not tomorrow's.
    EXPECT_EQ(ids, (std::vector<std::string>{"s7", "s3"}));
}

class CylinderPanelTest : public WorkspaceTest
{
protected:
    // A panel on its own page of a window (for its dialogs and the snack bar).
    CylinderPanel* host(bool compact)
    {
        window_ = new KorvilaWindow;
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        auto* panel = new CylinderPanel(session_, compact, page);
        column->addWidget(panel);
        column->addStretch(1);
        window_->navigator()->push(page);
        showAt(window_, QSize(900, 1400));
        return panel;
    }

    // Fills and saves the open form; returns whether it closed.
    bool fillForm(const QString& full, const QString& empty, const QString& reason = {}, bool add = true)
    {
        QDialog* form = modal(QStringLiteral("cylinder-form"));
        if (!form) {
            return false;
        }
        QPointer<QDialog> watch(form);
        test::find<QLineEdit>(form, QStringLiteral("cylinder-full"))->setText(full);
        test::find<QLineEdit>(form, QStringLiteral("cylinder-empty"))->setText(empty);
        if (auto* reasonField = form->findChild<QLineEdit*>(QStringLiteral("cylinder-reason"))) {
            reasonField->setText(reason);
            test::find<QPushButton>(form,
                                    add ? QStringLiteral("cylinder-add") : QStringLiteral("cylinder-remove"))
                ->click();
        }
        test::find<QPushButton>(form, QStringLiteral("save-cylinder-stock"))->click();
        // The first wait allows up to 10 s for the save to finish, or for the form to be
        // destroyed; the second allows 300 ms for it to close. QPointer turns a deleted form into
        // "closed".
        QPointer<CylinderForm> cylinderForm = qobject_cast<CylinderForm*>(form);
        waitUntil([&] { return !watch || !cylinderForm->saving(); }, seconds(10));
        waitUntil([&] { return !watch || !watch->isVisible(); }, milliseconds(300));
        return !watch || !watch->isVisible();
    }

    QString formError()
    {
        // Errors are read from the active modal widget, which is the form that stayed open.
        return test::find<QLabel>(QApplication::activeModalWidget(), "cylinder-form-error")->text();
    }

    // Accepts the receipt confirmation and waits for the save.
    void confirmReceipt()
    {
        QDialog* confirm = modal(QStringLiteral("cylinder-confirm-dialog"));
        ASSERT_NE(confirm, nullptr);
        test::find<QPushButton>(confirm, QStringLiteral("cylinder-confirm"))->click();
        QApplication::processEvents();
        // Waits until the session is no longer busy, so the receipt's save has finished before
        // figures are checked.
        waitUntil([this] { return !session_->busy(); }, seconds(10));
        QApplication::processEvents();
    }

    QString snack() { return SnackBar::of(window_.data())->text(); }

    static QString label(QWidget* panel, const char* key) { return test::find<QLabel>(panel, key)->text(); }

    // The four columns of the balance, plus the claim count.
    struct Figures
    {
        std::int64_t ownFull, ownEmpty, customerFull, customerEmpty, claims;
    };
    // The journal's balance is the expected one, and the panel shows exactly it.
    void expectFigures(QWidget* panel, const Figures& f)
    {
        ASSERT_TRUE(session_->ledger() && session_->ledger()->inventory());
        const CylinderBalance& b = session_->ledger()->inventory()->balance();
        EXPECT_EQ(b.ownFull(), f.ownFull);
        EXPECT_EQ(b.ownEmpty(), f.ownEmpty);
        EXPECT_EQ(b.customerFull(), f.customerFull);
        EXPECT_EQ(b.customerEmpty(), f.customerEmpty);
        EXPECT_EQ(std::int64_t(b.claimCount()), f.claims);
        // The tiles sum own and customer, and the own total sums full and empty. The claims total
        // shows the claim count, not customerFull + customerEmpty.
        const auto n = [](std::int64_t v) { return QString::number(v); };
        EXPECT_EQ(label(panel, "cylinder-assets"), n(b.assets()));
        EXPECT_EQ(label(panel, "cylinder-claims"), n(f.claims));
        EXPECT_EQ(label(panel, "cylinder-physical"), n(b.physical()));
        EXPECT_EQ(label(panel, "cylinder-full-tile"), n(f.ownFull + f.customerFull));
        EXPECT_EQ(label(panel, "cylinder-empty-tile"), n(f.ownEmpty + f.customerEmpty));
        EXPECT_EQ(label(panel, "breakdown-own-full"), n(f.ownFull));
        EXPECT_EQ(label(panel, "breakdown-own-empty"), n(f.ownEmpty));
        EXPECT_EQ(label(panel, "breakdown-own-total"), n(f.ownFull + f.ownEmpty));
        EXPECT_EQ(label(panel, "breakdown-claims-full"), n(f.customerFull));
        EXPECT_EQ(label(panel, "breakdown-claims-empty"), n(f.customerEmpty));
        EXPECT_EQ(label(panel, "breakdown-claims-total"), n(f.claims));
    }

    // isVisibleTo(panel) checks the title against its panel only. A hidden title then counts as
    // the panel showing nothing.
    static bool hasTitle(QWidget* panel)
    {
        auto* title = panel->findChild<QLabel*>(QStringLiteral("cylinder-title"));
        return title && title->isVisibleTo(panel);
    }
};

TEST_F(CylinderPanelTest, ShowsNothingWithoutLedgerAndOnlyTheStartWithoutJournal)
{
    Scenario scenario;
    scenario.schedule("s7", 7, 10);
    store(scenario);
    CylinderPanel* compact = host(true);
    // A full panel shares the compact one's page, so both states are checked on the same session.
    auto* full = new CylinderPanel(session_, false, compact->parentWidget());
    compact->parentWidget()->layout()->addWidget(full);
    EXPECT_FALSE(hasTitle(compact)) << "no ledger loaded yet";
    EXPECT_FALSE(hasTitle(full));

    // After refresh the ledger has no cylinder journal. The compact panel shows only the start
    // hint, and the full one offers to open stock.
    ASSERT_TRUE(runTask(session_->refresh()));
    QApplication::processEvents();
    EXPECT_TRUE(hasTitle(compact));
    EXPECT_TRUE(has(compact, QStringLiteral("cylinder-start-hint")));
    EXPECT_FALSE(has(compact, QStringLiteral("open-cylinder-stock")));
    EXPECT_FALSE(has(compact, QStringLiteral("cylinder-assets")));
    EXPECT_FALSE(has(full, QStringLiteral("cylinder-start-hint")));
    EXPECT_TRUE(test::find<QPushButton>(full, QStringLiteral("open-cylinder-stock"))->isEnabled());

    // Locking the session hides both panels' content again.
    session_->lock();
    QApplication::processEvents();
    EXPECT_FALSE(hasTitle(compact)) << "a closed session shows nothing";
    EXPECT_FALSE(has(full, QStringLiteral("open-cylinder-stock")));
}

TEST_F(CylinderPanelTest, FormChecksItsFieldsAndKeepsItsRevision)
{
    Scenario scenario;
    scenario.schedule("s7", 7, 10);
    store(scenario);
    ASSERT_TRUE(runTask(session_->refresh()));
    CylinderPanel* panel = host(false);

    // Opening: an empty field is refused by the form itself; 0 and 0 is a valid opening.
    test::find<QPushButton>(panel, QStringLiteral("open-cylinder-stock"))->click();
    // The commit count before the form is compared afterwards. A form refusal must never reach the
    // account service.
    const int commits = remote_->commits;
    EXPECT_FALSE(fillForm(QString(), QStringLiteral("0")));
    EXPECT_EQ(
        formError(),
        QStringLiteral("Isi jumlah tabung dengan angka 0 atau lebih, serta alasan jika menyesuaikan aset."));
    EXPECT_EQ(remote_->commits, commits);
    EXPECT_TRUE(fillForm(QStringLiteral("0"), QStringLiteral("0")));
    ASSERT_TRUE(session_->ledger()->inventory());
    EXPECT_EQ(session_->ledger()->inventory()->balance().physical(), 0);
    EXPECT_EQ(label(panel, "cylinder-physical"), QStringLiteral("0"));

    // Adjustment: a reason of spaces stops in the form; 0 and 0 reaches the rule, whose message
    // the form shows while it stays open with its fields.
    test::find<QPushButton>(panel, QStringLiteral("adjust-cylinder-stock"))->click();
    const int afterOpening = remote_->commits;
    EXPECT_FALSE(fillForm(QStringLiteral("4"), QStringLiteral("0"), QStringLiteral("   ")));
    EXPECT_EQ(
        formError(),
        QStringLiteral("Isi jumlah tabung dengan angka 0 atau lebih, serta alasan jika menyesuaikan aset."));
    // 0 and 0 parses but is refused by the rule. The form shows the rule's message, and still no
    // commit happens.
    EXPECT_FALSE(fillForm(QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("hitung ulang")));
    EXPECT_EQ(formError(), QStringLiteral("Periksa jumlah tabung dan isi alasan penyesuaiannya."));
    EXPECT_EQ(remote_->commits, afterOpening);
    auto* form = qobject_cast<CylinderForm*>(QApplication::activeModalWidget());
    ASSERT_NE(form, nullptr);
    // The form holds the revision it was opened against.
    EXPECT_EQ(form->revision(), session_->ledger()->revision());

    // The ledger moves on meanwhile: the same form now fails with the conflict message.
    const OrderRules rules = rulesFor(*session_);
    // An adjustment saved outside the form raises the ledger's revision. The open form's stored
    // revision is now stale.
    ASSERT_TRUE(runTask(session_->save([rules](const LedgerPtr& l) {
        return rules.adjustCylinders(l, {.expectedRevision = l->revision(),
                                         .fullDelta = 0,
                                         .emptyDelta = 1,
                                         .reason = "tabung ditemukan"});
    })));
    EXPECT_FALSE(fillForm(QStringLiteral("4"), QStringLiteral("0"), QStringLiteral("beli")));
    EXPECT_EQ(formError(),
              QStringLiteral("Data sudah berubah di perangkat lain. Muat ulang sebelum mencoba lagi."));
    EXPECT_EQ(test::find<QLineEdit>(form, QStringLiteral("cylinder-full"))->text(), QStringLiteral("4"));

    // A new form starts from the current ledger; "Kurangi aset" subtracts.
    test::find<QPushButton>(form, QStringLiteral("cylinder-form-back"))->click();
    waitUntil([] { return QApplication::activeModalWidget() == nullptr; });
    test::find<QPushButton>(panel, QStringLiteral("adjust-cylinder-stock"))->click();
    // After opening with 0 and 0 and finding one empty, there is no own full cylinder to take
    // away.
    EXPECT_FALSE(fillForm(QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("hilang"), false))
        << "no own full cylinder to take away";
    EXPECT_EQ(formError(),
              QStringLiteral("Jumlah tabung tidak cukup. Periksa saldo isi dan kosong sebelum melanjutkan."));
    // Removing the one own empty brings assets back to 0.
    EXPECT_TRUE(fillForm(QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("dijual"), false));
    EXPECT_EQ(session_->ledger()->inventory()->balance().assets(), 0);
    EXPECT_EQ(session_->ledger()->inventory()->last()->reason(), "dijual");
}

TEST_F(CylinderPanelTest, ListsReceiptsAndTheLastTwelveMovements)
{
    Scenario scenario;
    scenario.schedule("s3", 3, 5);
    scenario.schedule("s5", 5, 5);
    scenario.schedule("s7", 7, 5);
    scenario.schedule("s8", 8, 5);
    SteppingRules r(at(march(6), 0));
    // The journal gets 1 opening, 25 additions, 1 receipt and 3 adjustments, which makes the 30
    // entries asserted below.
    LedgerPtr l = r.rules.openCylinders(
        scenario.ledger(), {.expectedRevision = scenario.ledger()->revision(), .full = 10, .empty = 20});
    for (int i = 1; i <= 25; ++i) {
        l = r.rules.adjustCylinders(l, {.expectedRevision = l->revision(),
                                        .fullDelta = 1,
                                        .emptyDelta = 0,
                                        .reason = "Tambah " + std::to_string(i)});
    }
    l = r.rules.receiveCylinders(l, {.expectedRevision = l->revision(), .scheduleId = "s5"});
    l = r.rules.adjustCylinders(
        l, {.expectedRevision = l->revision(), .fullDelta = 0, .emptyDelta = 2, .reason = "Kosong +2"});
    l = r.rules.adjustCylinders(
        l, {.expectedRevision = l->revision(), .fullDelta = 3, .emptyDelta = 0, .reason = "Isi +3"});
    l = r.rules.adjustCylinders(
        l, {.expectedRevision = l->revision(), .fullDelta = -1, .emptyDelta = 0, .reason = "Isi -1"});
    ASSERT_EQ(l->inventory()->size(), 30u);
    store(l);
    ASSERT_TRUE(runTask(session_->refresh()));
    CylinderPanel* panel = host(false);

    EXPECT_TRUE(has(panel, QStringLiteral("receive-s7")));
    EXPECT_TRUE(has(panel, QStringLiteral("receive-s3"))) << "an old delivery not yet received";
    EXPECT_FALSE(has(panel, QStringLiteral("receive-s5"))) << "already received";
    EXPECT_FALSE(has(panel, QStringLiteral("receive-s8"))) << "tomorrow";
    const auto* s7 = panel->findChild<QWidget*>(QStringLiteral("receipt-s7"));
    const auto* s3 = panel->findChild<QWidget*>(QStringLiteral("receipt-s3"));
    EXPECT_LT(s7->mapTo(panel, QPoint()).y(), s3->mapTo(panel, QPoint()).y()) << "newest date first";

    // Only the newest 12 movements are listed, as rows movement-0 to movement-11.
    EXPECT_TRUE(has(panel, QStringLiteral("movement-11")));
    EXPECT_FALSE(has(panel, QStringLiteral("movement-12")));
    const auto entry = [panel](int n) {
        QWidget* row = test::find(panel, QStringLiteral("movement-%1").arg(n));
        return std::make_pair(test::find<QLabel>(row, "movement-reason")->text(),
                              test::find<QLabel>(row, "movement-line")->text());
    };
    const auto expectEntry = [&](int n, const char* reason, const char* figures) {
        const auto [shownReason, line] = entry(n);
        EXPECT_EQ(shownReason, QString::fromUtf8(reason)) << n;
        EXPECT_TRUE(line.endsWith(QString::fromUtf8(figures))) << line.toStdString();
        EXPECT_TRUE(line.contains(QStringLiteral("/3/2026 ")) && line.contains(QStringLiteral(" WITA · ")))
            << line.toStdString();
    };
    // Newest first: 0 to 2 are the last adjustments and 3 is the receipt. Rows 4 to 11 are
    // additions 25 down to 18.
    expectEntry(0, "Isi -1", "isi -1 · kosong 0 · aset -1");
    expectEntry(1, "Isi +3", "isi +3 · kosong 0 · aset +3");
    expectEntry(2, "Kosong +2", "isi 0 · kosong +2 · aset +2");
    // The receipt of s5 (quota 5) swaps 5 empties for 5 fulls, leaving assets unchanged.
    expectEntry(3, "Penukaran tabung dari agen", "isi +5 · kosong -5 · aset 0");
    expectEntry(11, "Tambah 18", "isi +1 · kosong 0 · aset +1");
}

TEST_F(CylinderPanelTest, StockFollowsOrdersReceiptsAndAdjustments)
{
    Scenario scenario;
    scenario.schedule("s5", 5, 8);
    scenario.schedule("s7", 7, 10);
    scenario.schedule("s8", 8, 5);
    // Ani and Budi's orders are the ones marked deposited by the two extra arguments. Citra's
    // order is plain.
    const auto deposited = scenario.order("s7", {"Ani", "Budi"}, false, true);
    const auto plain = scenario.order("s7", {"Citra"});
    store(scenario);
    WorkspaceOptions options;
    installCylinderHooks(options.hooks);
    WorkspacePage* page = open(std::move(options));
    EXPECT_FALSE(shown(QStringLiteral("cylinder-panel-compact"))) << "no journal yet";

    page->setCurrentTab(WorkspacePage::settings);
    settle();
    QWidget* full = find(QStringLiteral("cylinder-panel-full"));
    test::find<QPushButton>(full, QStringLiteral("open-cylinder-stock"))->click();
    // The opening of 10 full and 5 empty is entered through the form.
    ASSERT_TRUE(fillForm(QStringLiteral("10"), QStringLiteral("5")));
    settle();
    // Customer empty 2 and claims 2 come from Ani and Budi's held empties.
    expectFigures(full, {10, 5, 0, 2, 2});
    page->setCurrentTab(WorkspacePage::today);
    settle();
    ASSERT_TRUE(shown(QStringLiteral("cylinder-panel-compact")));
    QWidget* compact = find(QStringLiteral("cylinder-panel-compact"));
    expectFigures(compact, {10, 5, 0, 2, 2});
    // The compact panel only shows figures. It has no adjustment button and no receipt rows.
    EXPECT_FALSE(has(compact, QStringLiteral("adjust-cylinder-stock")));
    EXPECT_FALSE(has(compact, QStringLiteral("receive-s5")));
    page->setCurrentTab(WorkspacePage::settings);
    settle();

    // Each step runs a rule through the session's save. The error code is printed when the save
    // fails.
    const auto save = [this](std::function<LedgerPtr(const OrderRules&, const LedgerPtr&)> rule) {
        const OrderRules rules = rulesFor(*session_);
        EXPECT_TRUE(runTask(session_->save([rules, rule](const LedgerPtr& l) { return rule(rules, l); })))
            << session_->errorCode().value_or("");
        settle();
    };
    const auto pickup = [this](const std::string& id) {
        return [id, today = session_->today()](const OrderRules& rules, const LedgerPtr& l) {
            return rules.confirmPickup(l, {.expectedRevision = l->revision(),
                                           .expectedUnitRevision = l->unit(id)->revision(),
                                           .today = today,
                                           .unitId = id});
        };
    };

    // A deposited order: its held empty becomes the base's own, one own full goes out.
    save(pickup(deposited[0]));
    // Own full 10 → 9 and own empty 5 → 6. Customer empty 2 → 1, and claims 2 → 1.
    expectFigures(full, {9, 6, 0, 1, 1});
    expectFigures(compact, {9, 6, 0, 1, 1});
    // Without deposit the customer's empty comes in for an own full.
    save(pickup(plain[0]));
    // Citra's pickup gives own full 9 → 8 and own empty 6 → 7. Claims stay at 1.
    expectFigures(full, {8, 7, 0, 1, 1});

    // The delivery of 5 March (quota 8): 7 own empties and Budi's held empty go out.
    test::find<QPushButton>(full, QStringLiteral("receive-s5"))->click();
    confirmReceipt();
    settle();
    // 8 empties go out: 7 own and Budi's 1. Of the 8 fulls in, 7 are own (8 + 7 = 15) and 1 is
    // kept for Budi.
    expectFigures(full, {15, 0, 1, 0, 1});
    expectFigures(compact, {15, 0, 1, 0, 1});
    EXPECT_FALSE(has(full, QStringLiteral("receive-s5")));
    EXPECT_TRUE(has(full, QStringLiteral("receive-s7")));

    test::find<QPushButton>(full, QStringLiteral("adjust-cylinder-stock"))->click();
    ASSERT_TRUE(fillForm(QStringLiteral("0"), QStringLiteral("2"), QStringLiteral("Beli tabung kosong")));
    settle();
    // Buying 2 empties raises own empty from 0 to 2.
    expectFigures(full, {15, 2, 1, 0, 1});
    EXPECT_EQ(test::find<QLabel>(test::find(full, QStringLiteral("movement-0")), "movement-reason")->text(),
              QStringLiteral("Beli tabung kosong"));

    // Cancelling Budi's order: the full kept for him becomes own stock, he gets an own empty back.
    save([id = deposited[1]](const OrderRules& rules, const LedgerPtr& l) {
        return rules.cancelOrder(l, {.expectedRevision = l->revision(),
                                     .expectedUnitRevision = l->unit(id)->revision(),
                                     .unitId = id});
    });
    // Budi's full moves to own (15 + 1 = 16). One own empty goes back to him (2 - 1), and his
    // claim closes.
    expectFigures(full, {16, 1, 0, 0, 0});

    // Not due yet, and received already: the snack bar says so and nothing changes.
    auto* panel = test::find<CylinderPanel>(full, QStringLiteral("cylinder-panel-settings"));
    const std::int64_t revision = session_->ledger()->revision();
    // Receiving s8 early and receiving s5 twice are both answered by the snack bar. The figures at
    // the end show nothing changed.
    panel->receive("s8");
    confirmReceipt();
    EXPECT_EQ(snack(), QStringLiteral("Tanggal penyaluran ini belum tiba."));
    panel->receive("s5");
    confirmReceipt();
    EXPECT_EQ(snack(), QStringLiteral("Penerimaan jadwal ini sudah tercatat."));
    // "Kembali" saves nothing.
    panel->receive("s7");
    test::find<QPushButton>(modal(QStringLiteral("cylinder-confirm-dialog")),
                            QStringLiteral("cylinder-confirm-back"))
        ->click();
    settle();
    EXPECT_EQ(session_->ledger()->revision(), revision);
    expectFigures(full, {16, 1, 0, 0, 0});
}

// The adjustment's direction: both choices are shown, exactly one is chosen, and the keyboard
// switches it. The counts show no "0" that the form would then refuse as empty.
TEST_F(CylinderPanelTest, AdjustmentShowsBothDirectionsAndNoZeroThatIsNotThere)
{
    Scenario scenario;
    scenario.schedule("s7", 7, 10);
    // The clock is fixed on 1 March. The opening of 5 full and 2 empty is stored before the panel
    // loads.
    const OrderRules rules(newKorvilaId, [] { return at(march(1), 2); });
    store(rules.openCylinders(scenario.ledger(),
                              {.expectedRevision = scenario.ledger()->revision(), .full = 5, .empty = 2}));
    ASSERT_TRUE(runTask(session_->refresh()));
    CylinderPanel* panel = host(false);
    test::find<QPushButton>(panel, QStringLiteral("adjust-cylinder-stock"))->click();
    auto* form = qobject_cast<CylinderForm*>(modal(QStringLiteral("cylinder-form")));
    ASSERT_NE(form, nullptr);
    auto* add = test::find<QPushButton>(form, QStringLiteral("cylinder-add"));
    auto* remove = test::find<QPushButton>(form, QStringLiteral("cylinder-remove"));
    EXPECT_TRUE(add->isVisible());
    EXPECT_TRUE(remove->isVisible());
    EXPECT_EQ(add->text(), QStringLiteral("Tambah aset"));
    EXPECT_EQ(remove->text(), QStringLiteral("Kurangi aset"));
    EXPECT_TRUE(add->isChecked());
    EXPECT_FALSE(remove->isChecked());
    // form->add() reports the chosen direction; add is the default.
    EXPECT_TRUE(form->add());

    remove->setFocus(Qt::TabFocusReason);
    QTest::keyClick(remove, Qt::Key_Space);
    EXPECT_FALSE(add->isChecked());
    EXPECT_TRUE(remove->isChecked());
    EXPECT_EQ(add->text(), QStringLiteral("Tambah aset")); // the labels never flip
    EXPECT_FALSE(form->add());
    // The two direction buttons act as an exclusive pair, so Space on the chosen one keeps it
    // chosen.
    QTest::keyClick(remove, Qt::Key_Space); // the chosen one stays chosen
    EXPECT_TRUE(remove->isChecked());

    for (const char* key : {"cylinder-full", "cylinder-empty"}) {
        auto* field = test::find<QLineEdit>(form, QString::fromLatin1(key));
        EXPECT_TRUE(field->text().isEmpty());
        // The fields start empty, with no "0" placeholder.
        EXPECT_NE(field->placeholderText(), QStringLiteral("0")) << key;
    }

    // Typed with the keyboard and saved with Enter: one full cylinder taken away.
    auto* full = test::find<QLineEdit>(form, QStringLiteral("cylinder-full"));
    full->setFocus();
    QTest::keyClicks(full, "1");
    QTest::keyClicks(test::find<QLineEdit>(form, QStringLiteral("cylinder-empty")), "0");
    QTest::keyClicks(test::find<QLineEdit>(form, QStringLiteral("cylinder-reason")), "rusak");
    QPointer<QDialog> watch(form);
    // Return in the reason field saves the form. 5 own full minus 1 leaves 4.
    QTest::keyClick(test::find<QLineEdit>(form, QStringLiteral("cylinder-reason")), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !watch || !watch->isVisible(); }, seconds(10)));
    EXPECT_EQ(session_->ledger()->inventory()->balance().ownFull(), 4);
    EXPECT_EQ(session_->ledger()->inventory()->last()->reason(), "rusak");
}

} // namespace
} // namespace korvila::test
