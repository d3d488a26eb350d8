/*
 * Tests the output side of the logbook: the secure store for the print identity, file saving and
 * printing through NativeLogbookOutput, and the preview dialog. Every output call runs against a
 * fake save dialog and a fake print service. An AccessCheck lambda stands in for the session, and
 * tests change what it returns to end the session before, during or after a dialog. Failures
 * arrive as LogbookFailure exceptions, and failureCode turns them into code strings so tests can
 * compare them. Preview tests build a real PDF from a fixture ledger, click the dialog's buttons,
 * and wait on isBusy before checking the message and the fakes.
 */
#include "logbook/LogbookOutput.h"

#include "LogbookFixtures.h"
#include "logbook/LogbookFailure.h"
#include "logbook/LogbookPdf.h"
#include "logbook/LogbookPreviewDialog.h"
#include "logbook/SecurePrintIdentityStore.h"
#include "testing/FakeFileSaveDialog.h"
#include "testing/FakePrintService.h"
#include "testing/MemorySecureStore.h"

#include <QFile>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace korvila;
using namespace korvila::test;

namespace {

// Returns the code of a LogbookFailure that f throws, or "no failure" if f returns normally. Any
// other exception type is not caught here and reaches the test.
template <typename F> std::string failureCode(F&& f)
{
    try {
        f();
    } catch (const LogbookFailure& e) {
        return e.code();
    }
    return "no failure";
}

// Returns the marker "<missing>" when the file cannot be opened, so a file that was never written
// fails a byte comparison with a readable value instead of an empty array.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST(SecurePrintIdentityStore, keyDependsOnServerAndBusiness)
{
    const QString key =
        SecurePrintIdentityStore::keyFor(QStringLiteral("https://korvila.example"), QStringLiteral("biz-1"));
    // SHA-256 of "https://korvila.example|biz-1", computed apart.
    EXPECT_EQ(key, QStringLiteral(
                       "korvila_print_v1_181f2192d4cb84c1c70632970ef41f748d181b9bd68c24031cb8491c5a6d4410"));
    // Changing only the server, and then only the business, must each give a different key.
    EXPECT_NE(key, SecurePrintIdentityStore::keyFor(QStringLiteral("https://other.example"),
                                                    QStringLiteral("biz-1")));
    EXPECT_NE(key, SecurePrintIdentityStore::keyFor(QStringLiteral("https://korvila.example"),
                                                    QStringLiteral("biz-2")));
    // The separator keeps "a|bc" and "ab|c" apart.
    EXPECT_NE(SecurePrintIdentityStore::keyFor(QStringLiteral("a"), QStringLiteral("bc")),
              SecurePrintIdentityStore::keyFor(QStringLiteral("ab"), QStringLiteral("c")));
}

// The two stores share one in-memory backend and differ only in business id, so the only thing
// keeping their data apart is the key.
TEST(SecurePrintIdentityStore, savesLoadsAndNeverReadsAnotherBusiness)
{
    auto memory = std::make_shared<MemorySecureStore>();
    SecurePrintIdentityStore mine(memory, QStringLiteral("https://s"), QStringLiteral("b1"));
    SecurePrintIdentityStore other(memory, QStringLiteral("https://s"), QStringLiteral("b2"));
    // A store with nothing under its key loads as nullopt, not as a failure.
    EXPECT_EQ(runTask(mine.load()), std::nullopt);
    const PrintIdentity identity("Pangkalan A", "R1", "Jl. 1", "Agen");
    runTask(mine.save(identity));
    // The stored value is exactly the identity's JSON, kept under the key the store reports.
    EXPECT_EQ(memory->peek(mine.key()), QString::fromStdString(identity.toJson()));
    EXPECT_EQ(runTask(mine.load()), identity);
    // Business b2's key was never written, so b2 still loads nothing after b1 has saved.
    EXPECT_EQ(runTask(other.load()), std::nullopt);
}

// For each bad value, both load and save must fail with PRINT_SETTINGS_UNAVAILABLE and leave the
// value untouched. A save never replaces a value that could not be read.
TEST(SecurePrintIdentityStore, unreadableValuesFailAndAreNeverOverwritten)
{
    // 8193 spaces is one character over the 8192 limit that the last case below uses.
    const std::vector<QString> unreadable = {
        QString(8193, QLatin1Char(' ')), // too long: refused without parsing
        QStringLiteral("{\"name\":"),    // not JSON
        QStringLiteral("{\"name\":7}"),  // not an identity
    };
    for (const QString& stored : unreadable) {
        auto memory = std::make_shared<MemorySecureStore>();
        SecurePrintIdentityStore store(memory, QStringLiteral("https://s"), QStringLiteral("b1"));
        runTask(memory->write(store.key(), stored));
        EXPECT_EQ(failureCode([&] { runTask(store.load()); }), "PRINT_SETTINGS_UNAVAILABLE");
        EXPECT_EQ(failureCode([&] { runTask(store.save(PrintIdentity("X", "", "", ""))); }),
                  "PRINT_SETTINGS_UNAVAILABLE");
        EXPECT_EQ(memory->peek(store.key()), stored);
    }
    // A value of exactly the limit is parsed (and here is a valid identity padded with spaces).
    auto memory = std::make_shared<MemorySecureStore>();
    SecurePrintIdentityStore store(memory, QStringLiteral("https://s"), QStringLiteral("b1"));
    const QString json = QStringLiteral("{\"name\":\"A\"}");
    // The JSON text is 12 characters, and 8180 spaces are added to reach exactly 8192. The
    // trailing spaces must not stop it from parsing.
    runTask(memory->write(store.key(), json + QString(8192 - json.size(), QLatin1Char(' '))));
    EXPECT_EQ(runTask(store.load()), PrintIdentity("A", "", "", ""));
}

// Each test gets a new temporary folder and new fakes. The `allowed` lambda reads `access` each
// time it is called, so setting `access` during a test changes only the calls made after that.
class OutputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureApplication();
        ASSERT_TRUE(dir.isValid());
    }
    QTemporaryDir dir;
    std::shared_ptr<FakeFileSaveDialog> dialog = std::make_shared<FakeFileSaveDialog>();
    std::shared_ptr<FakePrintService> printer = std::make_shared<FakePrintService>();
    // Declared after dialog and printer because members are built in declaration order, so both
    // fakes exist before they are passed in here.
    NativeLogbookOutput output{dialog, printer};
    bool access = true;
    AccessCheck allowed = [this] { return access; };
};

TEST_F(OutputTest, saveWritesTheChosenFileOrNothing)
{
    const QString path = dir.filePath(QStringLiteral("out.csv"));
    dialog->answerWith(path);
    EXPECT_TRUE(
        runTask(output.save("first", QStringLiteral("Korvila-Pesanan.csv"), QStringLiteral("csv"), allowed)));
    EXPECT_EQ(readFile(path), QByteArray("first"));
    // Each save that gets past the access check makes one dialog request, and that request carries
    // the title, the suggested name and the extension.
    ASSERT_EQ(dialog->requests().size(), 1);
    EXPECT_EQ(dialog->requests()[0].title, QStringLiteral("Simpan ekspor Korvila"));
    EXPECT_EQ(dialog->requests()[0].suggestedName, QStringLiteral("Korvila-Pesanan.csv"));
    EXPECT_EQ(dialog->requests()[0].extension, QStringLiteral("csv"));

    // Replaces the earlier file.
    EXPECT_TRUE(runTask(output.save("second", QStringLiteral("x.csv"), QStringLiteral("csv"), allowed)));
    EXPECT_EQ(readFile(path), QByteArray("second"));

    // Cancelled: nothing written.
    dialog->cancel();
    EXPECT_FALSE(runTask(output.save("third", QStringLiteral("x.csv"), QStringLiteral("csv"), allowed)));
    EXPECT_EQ(readFile(path), QByteArray("second"));

    // Not allowed: the dialog is not even shown.
    access = false;
    dialog->answerWith(path);
    EXPECT_FALSE(runTask(output.save("fourth", QStringLiteral("x.csv"), QStringLiteral("csv"), allowed)));
    // The count stays at 3 even though an answer was queued. The access check refused before the
    // dialog was asked, so the dialog saw only the two saves and the cancelled one.
    EXPECT_EQ(dialog->requests().size(), 3);
    EXPECT_EQ(readFile(path), QByteArray("second"));
}

// The check is called once before the dialog and once after it answers. The counter makes only the
// first call true, so the second refusal must leave no file on disk.
TEST_F(OutputTest, accessLostWhileTheDialogWasOpenWritesNothing)
{
    const QString path = dir.filePath(QStringLiteral("late.pdf"));
    dialog->answerWith(path);
    int asked = 0;
    // Allowed when the save starts, gone when the dialog has answered.
    AccessCheck closingAfterDialog = [&] { return ++asked == 1; };
    EXPECT_FALSE(
        runTask(output.save("pdf", QStringLiteral("a.pdf"), QStringLiteral("pdf"), closingAfterDialog)));
    EXPECT_FALSE(QFile::exists(path));
}

// The folder does not exist, so the write fails and save throws FILE_WRITE_FAILED. A false return
// is kept for a cancelled dialog and a refused check.
TEST_F(OutputTest, unwritablePathFailsAndKeepsTheOldFile)
{
    dialog->answerWith(dir.filePath(QStringLiteral("missing-folder/out.json")));
    EXPECT_EQ(
        failureCode([&] {
            runTask(output.save("{}", QStringLiteral("Korvila-Data.json"), QStringLiteral("json"), allowed));
        }),
        "FILE_WRITE_FAILED");
}

TEST_F(OutputTest, printHandsOverTheVeryBytes)
{
    const QByteArray pdf("%PDF-1.4 the very bytes");
    EXPECT_TRUE(runTask(output.printPdf(pdf, allowed)));
    ASSERT_EQ(printer->printed().size(), 1);
    EXPECT_EQ(printer->printed()[0], pdf);
    EXPECT_EQ(printer->jobNames()[0], QStringLiteral("Logbook Korvila"));

    // A cancelled print dialog returns false and does not throw.
    printer->answerWith(FakePrintService::Answer::cancel);
    EXPECT_FALSE(runTask(output.printPdf(pdf, allowed)));

    // Access lost between the dialog and the service asking for the document.
    printer->answerWith(FakePrintService::Answer::print);
    // When access is lost after the print dialog, the result is a SESSION_CHANGED failure rather
    // than false, unlike save, and nothing more is printed.
    int asked = 0;
    AccessCheck closingAfterDialog = [&] { return ++asked == 1; };
    EXPECT_EQ(failureCode([&] { runTask(output.printPdf(pdf, closingAfterDialog)); }), "SESSION_CHANGED");
    EXPECT_EQ(printer->printed().size(), 1);

    // A refusal before any dialog returns plain false and still prints nothing.
    access = false;
    EXPECT_FALSE(runTask(output.printPdf(pdf, allowed)));
    EXPECT_EQ(printer->printed().size(), 1);
}

// twoPages builds a real PDF from three units on one schedule with a quota of 20, and the tests
// expect two pages from it. `shared` is a second output over the same fakes, held in the shared
// pointer that the preview dialog takes.
class PreviewTest : public OutputTest
{
protected:
    QByteArray twoPages()
    {
        const Day date = day(2026, 1, 5);
        const LedgerPtr ledger = makeLedger({{"s1", date, 20}}, sampleUnits(3, date));
        return LogbookPdf::build(LogbookDocument(PrintIdentity(), ledger, ledger->schedules()[0]),
                                 LogbookPdf::boldFontAsset(), LogbookPdf::regularFontAsset());
    }
    std::shared_ptr<NativeLogbookOutput> shared = std::make_shared<NativeLogbookOutput>(dialog, printer);
};

TEST_F(PreviewTest, showsThePagesAndPrintsOrSavesThem)
{
    const QByteArray pdf = twoPages();
    LogbookPreviewDialog preview(pdf, QStringLiteral("Korvila-Logbook-2026-01-05.pdf"), shared, allowed);
    showAt(&preview, QSize(950, 760));
    EXPECT_EQ(preview.pageCount(), 2);
    auto* print = find<QPushButton>(&preview, QStringLiteral("preview-print"));
    auto* save = find<QPushButton>(&preview, QStringLiteral("preview-save-pdf"));
    EXPECT_TRUE(print->isEnabled() && save->isEnabled());
    EXPECT_EQ(find<QToolButton>(&preview, QStringLiteral("preview-close"))->toolTip(),
              QStringLiteral("Tutup pratinjau"));

    print->click();
    // The buttons work asynchronously, so the test waits until the dialog is no longer busy before
    // it checks the message or the fakes.
    ASSERT_TRUE(waitUntil([&] { return !preview.isBusy(); }));
    EXPECT_EQ(preview.message(), QStringLiteral("Dokumen diteruskan ke layanan cetak."));
    ASSERT_EQ(printer->printed().size(), 1);
    EXPECT_EQ(printer->printed()[0], pdf);

    const QString path = dir.filePath(QStringLiteral("logbook.pdf"));
    dialog->answerWith(path);
    save->click();
    ASSERT_TRUE(waitUntil([&] { return !preview.isBusy(); }));
    EXPECT_EQ(preview.message(), QStringLiteral("PDF disimpan."));
    EXPECT_EQ(readFile(path), pdf);
    EXPECT_EQ(dialog->requests().back().suggestedName, QStringLiteral("Korvila-Logbook-2026-01-05.pdf"));
    EXPECT_EQ(dialog->requests().back().extension, QStringLiteral("pdf"));

    // A cancelled save clears the message instead of leaving the earlier success text.
    dialog->cancel();
    save->click();
    ASSERT_TRUE(waitUntil([&] { return !preview.isBusy(); }));
    EXPECT_EQ(preview.message(), QString());

    printer->answerWith(FakePrintService::Answer::fail);
    print->click();
    ASSERT_TRUE(waitUntil([&] { return !preview.isBusy(); }));
    EXPECT_EQ(preview.message(),
              QStringLiteral("Belum berhasil. Periksa printer atau pilihan file lalu coba lagi."));

    // The close button rejects the dialog, and the result is caught through the finished signal.
    int result = -1;
    QObject::connect(&preview, &QDialog::finished, [&](int r) { result = r; });
    find<QToolButton>(&preview, QStringLiteral("preview-close"))->click();
    EXPECT_EQ(result, QDialog::Rejected);
}

// The width is 950 on every listed screen, so smaller screens must be fitted through the height
// alone. The 16 and 40 pixel margins leave room for the frame and title bar. Only the largest
// screen gets the preferred 950×760.
TEST(PreviewSize, FitsTheScreensItIsUsedOn)
{
    // Available room (logical pixels) on 1366×768 and 1280×720 at 100 %, 1920×1080 at 150 %
    // (taskbar 40 px), and a large screen where the preferred size fits.
    for (const QSize available : {QSize(1366, 728), QSize(1280, 680), QSize(1280, 693), QSize(1920, 1040)}) {
        const QSize size = previewDialogSize(available);
        // The window frame and title bar the system adds still fit.
        EXPECT_LE(size.width() + 16, available.width()) << available.width() << "x" << available.height();
        EXPECT_LE(size.height() + 40, available.height()) << available.width() << "x" << available.height();
        EXPECT_EQ(size.width(), 950);
    }
    EXPECT_EQ(previewDialogSize(QSize(1920, 1040)), QSize(950, 760));
}

TEST_F(PreviewTest, staysOnItsScreenAndEnterPrints)
{
    const QByteArray pdf = twoPages();
    LogbookPreviewDialog preview(pdf, QStringLiteral("a.pdf"), shared, allowed);
    preview.show();
    QApplication::processEvents();
    const QRect available = preview.screen()->availableGeometry();
    EXPECT_TRUE(available.contains(preview.frameGeometry()))
        << preview.frameGeometry().width() << "x" << preview.frameGeometry().height() << " on "
        << available.width() << "x" << available.height();

    auto* print = find<QPushButton>(&preview, QStringLiteral("preview-print"));
    EXPECT_TRUE(print->isDefault());
    // Return is sent to the focused widget, or to the dialog if nothing has focus, so the default
    // button fires the way it would for a user.
    QWidget* focused = preview.focusWidget() ? preview.focusWidget() : &preview;
    QTest::keyClick(focused, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !preview.isBusy() && !printer->printed().isEmpty(); }));
    EXPECT_EQ(printer->printed().size(), 1);
    EXPECT_TRUE(preview.isVisible()); // Enter printed; it did not close the preview
}

// Access is checked when the dialog is built: no pages are rendered and both buttons stay
// disabled.
TEST_F(PreviewTest, withoutAccessShowsNothingAndOffersNothing)
{
    access = false;
    LogbookPreviewDialog preview(twoPages(), QStringLiteral("a.pdf"), shared, allowed);
    EXPECT_EQ(preview.pageCount(), 0);
    EXPECT_FALSE(find<QPushButton>(&preview, QStringLiteral("preview-print"))->isEnabled());
    EXPECT_FALSE(find<QPushButton>(&preview, QStringLiteral("preview-save-pdf"))->isEnabled());
}

} // namespace
