// The batch order dialog: rows and their keys, the keyboard path through a row and to the next,
// the name suggestions and the customer pick, the checks before the save, and saves against the
// real service (one addBatch commit; a stale ledger fails with the form kept).

#include "workspace/BatchOrderDialog.h"

#include "OrdersTestSupport.h"
#include "workspace/SessionRules.h"

#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

using namespace korvila;
using namespace korvila::test;

namespace {

const std::string nik16 = "3201010101900001";

class BatchOrderDialogTest : public OrdersTest
{
protected:
    void SetUp() override
    {
        OrdersTest::SetUp();
        Scenario scenario;
        scenario.schedule("s7", 7, 40);
        seed(scenario);
    }

    // Customers on the service (and in the session) through one batch of the rules.
    void addCustomers(const std::vector<CustomerOrderDraft::Fields>& lines)
    {
        std::vector<CustomerOrderDraft> drafts(lines.begin(), lines.end());
        const OrderRules rules = rulesFor(*session_);
        const Day today = session_->today();
        ASSERT_TRUE(runTask(session_->save([&](const LedgerPtr& l) {
            return rules.addBatch(
                l, {.expectedRevision = l->revision(), .today = today, .scheduleId = "s7", .drafts = drafts});
        })));
    }

    BatchOrderDialog* openDialog()
    {
        auto* dialog = new BatchOrderDialog(session_, "s7", orderMessage, host_);
        present(dialog);
        return dialog;
    }

    QLineEdit* field(QWidget* dialog, const QString& key) { return test::find<QLineEdit>(dialog, key); }

    std::vector<std::string> unitNames() const
    {
        std::vector<std::string> names;
        for (const UnitPtr& unit : session_->ledger()->units()) {
            names.push_back(unit->displayName());
        }
        return names;
    }
};

TEST_F(BatchOrderDialogTest, RowsAreNumberedAndKeyedByPositionAfterADeletion)
{
    auto* dialog = openDialog();
    EXPECT_FALSE(test::find<QToolButton>(dialog, "remove-customer-row-0")->isVisible());
    EXPECT_EQ(test::find<QPushButton>(dialog, "save-orders")->text(), "Simpan 1 tabung");
    EXPECT_TRUE(test::find<QLabel>(dialog, "batch-intro")->text().endsWith("Sisa kuota 40 tabung."));

    QTest::mouseClick(test::find<QPushButton>(dialog, "add-customer-row"), Qt::LeftButton);
    ASSERT_EQ(dialog->rowCount(), 2);
    EXPECT_TRUE(test::find<QToolButton>(dialog, "remove-customer-row-0")->isVisible());
    EXPECT_TRUE(test::find<QToolButton>(dialog, "remove-customer-row-1")->isVisible());
    QTest::keyClicks(field(dialog, "customer-name-1"), "siti");
    field(dialog, "customer-quantity-1")->setText("2");
    EXPECT_EQ(test::find<QPushButton>(dialog, "save-orders")->text(), "Simpan 3 tabung");

    QTest::mouseClick(test::find<QToolButton>(dialog, "remove-customer-row-0"), Qt::LeftButton);
    ASSERT_EQ(dialog->rowCount(), 1);
    EXPECT_EQ(test::find<QLabel>(dialog, "customer-heading-0")->text(), "Pemesan 1");
    EXPECT_EQ(field(dialog, "customer-name-0")->text(), "SITI");
    EXPECT_EQ(field(dialog, "customer-quantity-0")->text(), "2");
    EXPECT_FALSE(has(dialog, "customer-name-1"));
    EXPECT_FALSE(test::find<QToolButton>(dialog, "remove-customer-row-0")->isVisible());
    // An emptied quantity counts 0 in the total.
    field(dialog, "customer-quantity-0")->clear();
    EXPECT_EQ(test::find<QPushButton>(dialog, "save-orders")->text(), "Simpan 0 tabung");
    delete dialog;
}

TEST_F(BatchOrderDialogTest, KeyboardRunsThroughARowAndEnterStartsTheNext)
{
    auto* dialog = openDialog();
    field(dialog, "customer-name-0")->setFocus();
    QTest::keyClicks(QApplication::focusWidget(), "budi");
    const std::vector<QString> path = {"customer-nik-0", "customer-quantity-0", "customer-paid-0",
                                       "customer-deposited-0"};
    for (const QString& key : path) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget()->objectName(), key);
        if (key == "customer-nik-0") {
            QTest::keyClicks(QApplication::focusWidget(), "3201010101900001");
        }
        if (key == "customer-paid-0") {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        }
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_EQ(dialog->rowCount(), 2);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "customer-name-1");
    EXPECT_TRUE(dialog->isVisible()); // Enter never triggers a dialog button

    // Enter in the quantity field also goes on to a new row.
    QTest::keyClicks(QApplication::focusWidget(), "ani");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "customer-nik-1");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "customer-quantity-1");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    QTest::keyClicks(QApplication::focusWidget(), "2");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_EQ(dialog->rowCount(), 3);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "customer-name-2");

    QTest::mouseClick(test::find<QToolButton>(dialog, "remove-customer-row-2"), Qt::LeftButton);
    const auto drafts = dialog->drafts();
    ASSERT_EQ(drafts.size(), 2u);
    EXPECT_EQ(drafts[0], CustomerOrderDraft({.name = "BUDI", .quantity = 1, .nik = nik16, .paid = true}));
    EXPECT_EQ(drafts[1], CustomerOrderDraft({.name = "ANI", .quantity = 2}));
    delete dialog;
}

TEST_F(BatchOrderDialogTest, SuggestionsAreReachedWithTheArrowKeysAndAPickFixesTheNik)
{
    addCustomers({{.name = "SITI AMINAH", .nik = nik16}, {.name = "SITI BADRIAH"}, {.name = "SUTRISNO"}});
    auto* dialog = openDialog();
    QLineEdit* name = field(dialog, "customer-name-0");
    name->setFocus();
    QTest::keyClicks(name, "sit");
    auto* list = test::find<QListWidget>(dialog, "customer-suggestions-0");
    ASSERT_TRUE(list->isVisible());
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), "SITI AMINAH\nNIK 320101 010190 0001");
    EXPECT_EQ(list->item(1)->text(), "SITI BADRIAH\nNIK belum tersimpan");

    QTest::keyClick(name, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), list);
    QTest::keyClick(list, Qt::Key_Up); // back to the name from the first entry
    EXPECT_EQ(QApplication::focusWidget(), name);
    QTest::keyClick(name, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);

    QLineEdit* nik = field(dialog, "customer-nik-0");
    EXPECT_EQ(name->text(), "SITI AMINAH");
    EXPECT_EQ(nik->text(), "320101 010190 0001");
    EXPECT_TRUE(nik->isReadOnly());
    EXPECT_TRUE(test::find<QLabel>(dialog, "customer-picked-0")->isVisible());
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "customer-quantity-0");
    ASSERT_TRUE(dialog->drafts()[0].customerId().has_value());
    EXPECT_EQ(dialog->drafts()[0].nik(), nik16);

    // Typing in the name drops the pick: the NIK goes, is editable again, suggestions return.
    name->setFocus();
    name->end(false);
    QTest::keyClick(name, Qt::Key_Backspace);
    EXPECT_FALSE(dialog->drafts()[0].customerId().has_value());
    EXPECT_EQ(nik->text(), "");
    EXPECT_FALSE(nik->isReadOnly());
    EXPECT_FALSE(test::find<QLabel>(dialog, "customer-picked-0")->isVisible());
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(list->count(), 1); // "SITI AMINA" still begins "SITI AMINAH"
    delete dialog;
}

TEST_F(BatchOrderDialogTest, AtMostEightSuggestions)
{
    std::vector<CustomerOrderDraft::Fields> lines;
    for (char c = 'A'; c <= 'J'; ++c) {
        lines.push_back({.name = std::string("WATI ") + c});
    }
    addCustomers(lines);
    auto* dialog = openDialog();
    QTest::keyClicks(field(dialog, "customer-name-0"), "wati");
    auto* list = test::find<QListWidget>(dialog, "customer-suggestions-0");
    ASSERT_EQ(list->count(), 8);
    EXPECT_TRUE(list->item(0)->text().startsWith("WATI A\n"));
    EXPECT_TRUE(list->item(7)->text().startsWith("WATI H\n"));
    delete dialog;
}

TEST_F(BatchOrderDialogTest, InvalidRowsAreRefusedWithoutCallingTheSession)
{
    struct Case
    {
        const char* name;
        const char* nik;
        const char* quantity;
    };
    const Case cases[] = {
        {"", "", "1"},                    // no name
        {"BUDI", "320101010190000", "1"}, // NIK of 15 digits
        {"BUDI", "", "0"},                // quantity 0
        {"BUDI", "", ""},                 // quantity emptied
    };
    const std::int64_t revision = session_->ledger()->revision();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "|" + c.nik + "|" + c.quantity);
        auto* dialog = openDialog();
        field(dialog, "customer-name-0")->setText(c.name);
        field(dialog, "customer-nik-0")->setText(c.nik);
        field(dialog, "customer-quantity-0")->setText(c.quantity);
        QTest::mouseClick(test::find<QPushButton>(dialog, "save-orders"), Qt::LeftButton);
        EXPECT_EQ(dialog->message(), "Isi nama, jumlah minimal 1, dan NIK 16 angka atau kosong.");
        EXPECT_FALSE(dialog->busy());
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(remote_->commits, 0);
        delete dialog;
    }
    EXPECT_EQ(session_->ledger()->revision(), revision);
}

TEST_F(BatchOrderDialogTest, SaveCommitsOneBatchAndAQuantityOfThreeNumbersTheUnits)
{
    addCustomers({{.name = "SITI"}});
    const std::int64_t revision = session_->ledger()->revision();
    const int commitsBefore = remote_->commits;
    auto* dialog = openDialog();
    QPointer<BatchOrderDialog> guard(dialog);
    field(dialog, "customer-name-0")->setText("budi");
    field(dialog, "customer-quantity-0")->setText("3");
    dialog->addRow();
    QTest::keyClicks(field(dialog, "customer-name-1"), "SIT");
    dialog->pickCustomer(1, dialog->suggestionsOf(1).at(0));
    EXPECT_EQ(field(dialog, "customer-nik-1")->text(), ""); // picked customer without NIK
    EXPECT_TRUE(field(dialog, "customer-nik-1")->isReadOnly());
    dialog->addRow();
    field(dialog, "customer-name-2")->setText("ani");
    field(dialog, "customer-nik-2")->setText("3201 0101 0190 0001");

    Gate answer; // the commit waits until the checks below are done
    remote_->holdCommit = &answer;
    QTest::mouseClick(test::find<QPushButton>(dialog, "save-orders"), Qt::LeftButton);
    // While the save runs nothing can be changed and the dialog stays.
    EXPECT_TRUE(dialog->busy());
    EXPECT_FALSE(dialog->isDismissible());
    EXPECT_FALSE(field(dialog, "customer-name-0")->isEnabled());
    EXPECT_FALSE(test::find<QPushButton>(dialog, "customer-paid-0")->isEnabled());
    EXPECT_FALSE(test::find<QPushButton>(dialog, "close-orders")->isEnabled());
    EXPECT_EQ(test::find<QPushButton>(dialog, "save-orders")->text(), "Menyimpan…");
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_TRUE(waitUntil([&] { return remote_->commits > commitsBefore; })); // held at the gate
    answer.open();

    ASSERT_TRUE(waitUntil([&] { return guard && guard->result() == QDialog::Accepted; }, seconds(10)));
    EXPECT_EQ(remote_->commits, commitsBefore + 1);
    const LedgerPtr ledger = session_->ledger();
    EXPECT_EQ(ledger->revision(), revision + 1);
    const auto names = unitNames();
    ASSERT_EQ(names.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(names.begin() + 1, names.end()),
              (std::vector<std::string>{"BUDI 1", "BUDI 2", "BUDI 3", "SITI", "ANI"}));
    EXPECT_EQ(ledger->units()[4]->customerId(), ledger->units()[0]->customerId());
    EXPECT_FALSE(ledger->units()[4]->nik());
    EXPECT_EQ(ledger->units()[5]->nik(), nik16);
    // The typed order is kept in the stored ledger too: read back from the service, the units of
    // the batch (which share one order time) still come in the order the rows were typed.
    ASSERT_TRUE(runTask(session_->refresh()));
    const auto reread = unitNames();
    EXPECT_EQ(std::vector<std::string>(reread.begin() + 1, reread.end()),
              (std::vector<std::string>{"BUDI 1", "BUDI 2", "BUDI 3", "SITI", "ANI"}));
    delete dialog;
}

// A commit refused by the service for a stale revision, and one whose answer the service lost.
using BatchOrderServiceTest = WithService<BatchOrderDialogTest>;

TEST_F(BatchOrderServiceTest, AStaleLedgerFailsKeepsTheFormAndReloadLetsItSave)
{
    auto* dialog = openDialog();
    QPointer<BatchOrderDialog> guard(dialog);
    field(dialog, "customer-name-0")->setText("BUDI");
    field(dialog, "customer-quantity-0")->setText("2");
    // Another device adds a schedule meanwhile.
    Scenario elsewhere;
    elsewhere.schedule("s7", 7, 40);
    elsewhere.schedule("s9", 9, 20);
    store(elsewhere);

    clickAndSettle(dialog, "save-orders");
    ASSERT_TRUE(guard);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->busy());
    EXPECT_EQ(dialog->message(), orderMessage(session_->errorCode().value_or("")));
    EXPECT_EQ(session_->errorCode(), "REVISION_CONFLICT");
    EXPECT_EQ(field(dialog, "customer-name-0")->text(), "BUDI");
    EXPECT_EQ(field(dialog, "customer-quantity-0")->text(), "2");
    auto* reload = test::find<QPushButton>(dialog, "batch-reload");
    ASSERT_TRUE(reload->isVisible());
    // The failure shows once, with the dialog's own buttons, not again in the strip's card.
    EXPECT_FALSE(test::find<QWidget>(dialog, "error-card")->isVisible());
    EXPECT_FALSE(test::find<QPushButton>(dialog, "save-orders")->isEnabled());

    clickAndSettle(dialog, "batch-reload");
    EXPECT_EQ(dialog->message(),
              "Data terbaru sudah dimuat. Periksa kembali isian dan kuota sebelum menyimpan.");
    EXPECT_FALSE(reload->isVisible());
    EXPECT_EQ(field(dialog, "customer-name-0")->text(), "BUDI");
    clickAndSettle(dialog, "save-orders");
    ASSERT_TRUE(waitUntil([&] { return guard && guard->result() == QDialog::Accepted; }));
    EXPECT_EQ(session_->ledger()->units().size(), 2u);
    EXPECT_TRUE(session_->ledger()->findSchedule("s9"));
    delete dialog;
}

TEST_F(BatchOrderServiceTest, ALostAnswerOffersTheSessionButtonsAndReconcileCloses)
{
    auto* dialog = openDialog();
    QPointer<BatchOrderDialog> guard(dialog);
    field(dialog, "customer-name-0")->setText("BUDI");
    auto* reconcile = test::find<QPushButton>(dialog, "batch-reconcile");
    auto* retry = test::find<QPushButton>(dialog, "batch-retry");
    EXPECT_FALSE(reconcile->isVisible());
    EXPECT_FALSE(retry->isVisible());
    remote_->dropNextAnswer = true; // the service stores the commit, its answer is lost
    clickAndSettle(dialog, "save-orders");
    ASSERT_TRUE(guard);
    ASSERT_TRUE(session_->pending().has_value());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->message(), orderMessage(session_->errorCode().value_or("")));
    EXPECT_TRUE(reconcile->isVisible());
    EXPECT_TRUE(retry->isVisible());
    EXPECT_EQ(field(dialog, "customer-name-0")->text(), "BUDI");

    clickAndSettle(dialog, "batch-reconcile");
    ASSERT_TRUE(waitUntil([&] { return guard && guard->result() == QDialog::Accepted; }));
    EXPECT_FALSE(session_->pending());
    ASSERT_EQ(session_->ledger()->units().size(), 1u);
    EXPECT_EQ(session_->ledger()->units()[0]->displayName(), "BUDI");
    delete dialog;
}

// A row that cannot be saved says why at the row and takes the focus; so does the row at which
// the quota runs out. Saved with Ctrl+Enter, which the dialog tells about.
TEST_F(BatchOrderDialogTest, ShowsTheSessionStripAboveTheRows)
{
    auto* dialog = openDialog();
    QPointer<BatchOrderDialog> guard(dialog);
    auto* connection = test::find<QLabel>(dialog, "connection-status");
    EXPECT_TRUE(connection->isVisible());
    EXPECT_EQ(connection->text(), QStringLiteral("Terhubung ke server"));
    EXPECT_TRUE(test::find<QLabel>(dialog, "last-sync-status")->text().startsWith("Sinkron terakhir: "));
    auto* progress = test::find<QWidget>(dialog, "workspace-progress");
    EXPECT_FALSE(progress->isVisible());

    // The busy bar runs while the save is out, above rows that may be scrolled away.
    field(dialog, "customer-name-0")->setText("budi");
    Gate answer;
    remote_->holdCommit = &answer;
    QTest::mouseClick(test::find<QPushButton>(dialog, "save-orders"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return progress->isVisible(); }));
    EXPECT_FALSE(test::find<QWidget>(dialog, "dialog-scroll")->isAncestorOf(progress));
    // The session seals off the GUI thread first; open the gate only once the commit waits on it.
    ASSERT_TRUE(waitUntil([&] { return remote_->commits == 1; }));
    answer.open();
    ASSERT_TRUE(waitUntil([&] { return guard && guard->result() == QDialog::Accepted; }, seconds(10)));
    delete dialog;
}

TEST_F(BatchOrderDialogTest, ARowThatCannotBeSavedIsNamedAndFocused)
{
    auto* dialog = openDialog();
    EXPECT_TRUE(test::find<QPushButton>(dialog, "save-orders")->toolTip().contains("Ctrl+Enter"));
    EXPECT_EQ(test::find<QLabel>(dialog, "batch-key-hint")->text(), "Ctrl+Enter untuk menyimpan");
    EXPECT_TRUE(test::find<QLabel>(dialog, "batch-key-hint")->isVisible());
    for (int i = 0; i < 5; ++i) {
        dialog->addRow();
    }
    for (int i = 0; i < 6; ++i) {
        field(dialog, QStringLiteral("customer-name-%1").arg(i))
            ->setText(QStringLiteral("PEMESAN %1").arg(i));
    }
    field(dialog, "customer-name-4")->clear();
    field(dialog, "customer-nik-5")->setText("3201 0101");
    QLineEdit* first = field(dialog, "customer-name-0");
    first->setFocus();
    QTest::keyClick(first, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(remote_->commits, 0);
    EXPECT_EQ(dialog->message(), "Isi nama, jumlah minimal 1, dan NIK 16 angka atau kosong.");
    EXPECT_EQ(dialog->rowError(4), "Isi nama pemesan.");
    EXPECT_EQ(dialog->rowError(5), "Isi NIK 16 angka atau kosongkan.");
    EXPECT_TRUE(dialog->rowError(3).isEmpty());
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "customer-name-4");
    // The message and the marked row are in view, not below the rows.
    auto* scroll = test::find<QScrollArea>(dialog, "dialog-scroll");
    QWidget* error = test::find<QLabel>(dialog, "customer-error-4");
    const QPoint at = error->mapTo(scroll->viewport(), QPoint(0, 0));
    EXPECT_TRUE(scroll->viewport()->rect().contains(at)) << at.y();
    EXPECT_FALSE(scroll->isAncestorOf(test::find<QLabel>(dialog, "batch-message")));
    EXPECT_TRUE(test::find<QLabel>(dialog, "batch-message")->isVisible());

    // Typing in the row clears its mark; the quota (40) runs out at the third row.
    QTest::keyClicks(QApplication::focusWidget(), "wati");
    EXPECT_TRUE(dialog->rowError(4).isEmpty());
    while (dialog->rowCount() > 3) {
        dialog->removeRow(dialog->rowCount() - 1);
    }
    field(dialog, "customer-quantity-0")->setText("30");
    field(dialog, "customer-quantity-1")->setText("5");
    field(dialog, "customer-quantity-2")->setText("6");
    QTest::keyClick(field(dialog, "customer-name-0"), Qt::Key_Enter, Qt::ControlModifier);
    waitUntil([this] { return !session_->busy(); }, seconds(10));
    ASSERT_TRUE(waitUntil([&] { return !dialog->busy(); }));
    EXPECT_EQ(session_->errorCode(), "QUOTA_INSUFFICIENT");
    EXPECT_EQ(dialog->rowError(2),
              "Sisa kuota 40 tabung, sampai baris ini sudah 41 tabung. Kurangi jumlahnya atau "
              "simpan sisanya di jadwal lain.");
    EXPECT_TRUE(dialog->rowError(1).isEmpty());
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "customer-quantity-2");
    delete dialog;
}

// Enter after the last quantity opens an empty row; it is left out, and the keyboard reaches
// "Simpan" with Tab, where Space (or Enter) saves.
TEST_F(BatchOrderDialogTest, TrailingEmptyRowsAreLeftOutAndTabReachesSave)
{
    for (const Qt::Key press : {Qt::Key_Space, Qt::Key_Return}) {
        SCOPED_TRACE(press == Qt::Key_Space ? "Space" : "Enter");
        const std::size_t before = session_->ledger()->units().size();
        auto* dialog = openDialog();
        QPointer<BatchOrderDialog> guard(dialog);
        QLineEdit* name = field(dialog, "customer-name-0");
        name->setFocus();
        QTest::keyClicks(name, "budi");
        QTest::keyClick(name, Qt::Key_Return);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); // past the quantity: a new row
        ASSERT_EQ(dialog->rowCount(), 2);
        EXPECT_EQ(dialog->savedRowCount(), 1);
        EXPECT_EQ(test::find<QPushButton>(dialog, "save-orders")->text(), "Simpan 1 tabung");
        // From the new row's name through its fields and chips and "Tambah nama lain" to "Simpan".
        for (int i = 0; i < 7 && QApplication::focusWidget()->objectName() != "save-orders"; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        ASSERT_EQ(QApplication::focusWidget()->objectName(), "save-orders");
        QTest::keyClick(QApplication::focusWidget(), press);
        ASSERT_TRUE(waitUntil([&] { return guard && guard->result() == QDialog::Accepted; }, seconds(10)));
        EXPECT_EQ(session_->ledger()->units().size(), before + 1);
        EXPECT_EQ(session_->ledger()->units().back()->displayName(), "BUDI");
        delete dialog;
    }
}

// Escape with typed rows asks first; keeping goes back to the rows, discarding closes. An
// untouched dialog closes at once.
TEST_F(BatchOrderDialogTest, EscapeAsksBeforeThrowingAwayTypedRows)
{
    auto* dialog = openDialog();
    QPointer<BatchOrderDialog> guard(dialog);
    QTest::keyClick(field(dialog, "customer-name-0"), Qt::Key_Escape);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_FALSE(dialog->isVisible()) << "nothing typed: closes at once";
    delete dialog;

    dialog = openDialog();
    guard = dialog;
    QLineEdit* name = field(dialog, "customer-name-0");
    name->setFocus();
    QTest::keyClicks(name, "budi");
    QTest::keyClick(name, Qt::Key_Escape);
    QDialog* question = modal("discard-orders-dialog");
    ASSERT_TRUE(question);
    EXPECT_EQ(test::find<QLabel>(question, "discard-orders-text")->text(),
              "Isian 1 pemesan belum disimpan dan akan hilang jika ditutup.");
    QApplication::setActiveWindow(question);
    ASSERT_TRUE(QTest::qWaitForWindowActive(question));
    ASSERT_EQ(QApplication::focusWidget()->objectName(), "keep-orders");
    QPointer<QDialog> asked(question);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); // the safe answer
    ASSERT_TRUE(waitUntil([&] { return !asked || !asked->isVisible(); }));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(field(dialog, "customer-name-0")->text(), "BUDI");

    QTest::mouseClick(test::find<QPushButton>(dialog, "close-orders"), Qt::LeftButton);
    question = modal("discard-orders-dialog");
    ASSERT_TRUE(question);
    QTest::mouseClick(test::find<QPushButton>(question, "discard-orders"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return guard && !guard->isVisible(); }));
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(remote_->commits, 0);
    delete dialog;
}

// A NIK that another customer holds, in the ledger or on another row of this batch, is pointed
// out at its row by name; the batch still saves.
TEST_F(BatchOrderDialogTest, ANikHeldByAnotherIsNamedButNotRefused)
{
    addCustomers({{.name = "BUDI SANTOSO", .nik = nik16}});
    auto* dialog = openDialog();
    QPointer<BatchOrderDialog> guard(dialog);
    QLineEdit* name = field(dialog, "customer-name-0");
    name->setFocus();
    QTest::keyClicks(name, "andi");
    QTest::keyClick(name, Qt::Key_Return);
    QTest::keyClicks(QApplication::focusWidget(), "3201010101900001");
    EXPECT_EQ(dialog->nikWarning(0),
              "NIK ini sudah dipakai oleh BUDI SANTOSO. Periksa kembali sebelum menyimpan.");
    EXPECT_TRUE(test::find<QLabel>(dialog, "customer-nik-warning-0")->isVisible());

    dialog->addRow();
    dialog->addRow();
    QTest::keyClicks(field(dialog, "customer-name-1"), "ani");
    QTest::keyClicks(field(dialog, "customer-nik-1"), "3201010101900002");
    QTest::keyClicks(field(dialog, "customer-name-2"), "citra");
    QTest::keyClicks(field(dialog, "customer-nik-2"), "3201010101900002");
    EXPECT_EQ(dialog->nikWarning(1),
              "NIK ini sama dengan Pemesan 3 (CITRA). Periksa kembali sebelum menyimpan.");
    EXPECT_EQ(dialog->nikWarning(2),
              "NIK ini sama dengan Pemesan 2 (ANI). Periksa kembali sebelum menyimpan.");
    // Picking BUDI SANTOSO himself on the third row.
    QLineEdit* third = field(dialog, "customer-name-2");
    third->selectAll();
    QTest::keyClicks(third, "BUDI S");
    dialog->pickCustomer(2, dialog->suggestionsOf(2).at(0));
    EXPECT_TRUE(dialog->nikWarning(1).isEmpty());
    // The picked customer's own NIK is no warning by itself, only the first row giving it away.
    EXPECT_EQ(dialog->nikWarning(2),
              "NIK ini sama dengan Pemesan 1 (ANDI). Periksa kembali sebelum menyimpan.");

    clickAndSettle(dialog, "save-orders");
    ASSERT_TRUE(waitUntil([&] { return guard && guard->result() == QDialog::Accepted; }, seconds(10)));
    EXPECT_EQ(session_->ledger()->units().size(), 4u);
    delete dialog;
}

// Many rows: the dialog grows with them up to the screen's height, then the rows scroll.
TEST_F(BatchOrderDialogTest, GrowsWithItsRowsWithinTheScreen)
{
    auto* dialog = openDialog();
    const int oneRow = dialog->height();
    EXPECT_LT(oneRow, 640);
    for (int i = 0; i < 9; ++i) {
        QTest::mouseClick(test::find<QPushButton>(dialog, "add-customer-row"), Qt::LeftButton);
    }
    QApplication::processEvents();
    const int available = dialog->screen()->availableGeometry().height();
    EXPECT_GT(dialog->height(), oneRow);
    EXPECT_LE(dialog->height(), available);
    EXPECT_GT(test::find<QScrollArea>(dialog, "dialog-scroll")->verticalScrollBar()->maximum(), 0);
    delete dialog;
}

} // namespace
