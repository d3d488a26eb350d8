// The data-security page over an in-memory enrollment endpoint and key store: the blocks of
// each state, the confirmation rule, wrong codes, busy controls and a revoked session.

#include "FakeEnrollment.h"
#include "ShellUiSupport.h"
#include "shell/DataSecurityPage.h"
#include "support/TextFit.h"
#include "testing/FakePrintService.h"
#include "vault/VaultFailure.h"

#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QPdfDocument>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace korvila::test {
namespace {

// Every read counts itself and then fails with SESSION_REVOKED, so opening the page meets a
// revoked session straight away.
class RevokingRemote : public FakeEnrollmentRemote
{
public:
    QCoro::Task<EnrollmentAnswer> read() override
    {
        ++reads;
        throw AccountFailure("SESSION_REVOKED");
        // This line makes read a coroutine body; it is never reached.
        co_return EnrollmentAnswer();
    }
};

// A window with a home page already pushed, so that a closed security page leaves home on top.
// lost and opened count the page's session-lost and open-data callbacks.
struct SecurityFixture
{
    std::shared_ptr<FakeEnrollmentRemote> remote;
    std::shared_ptr<FakeKeyStore> keys = std::make_shared<FakeKeyStore>();
    DeviceEnrollmentPtr enrollment;
    std::unique_ptr<KorvilaWindow> window;
    QPointer<DataSecurityPage> page;
    int lost = 0;
    int opened = 0;

    explicit SecurityFixture(
        std::shared_ptr<FakeEnrollmentRemote> r = std::make_shared<FakeEnrollmentRemote>())
        : remote(std::move(r))
    {
        ensureApplication();
        window = std::make_unique<KorvilaWindow>();
        auto* home = new QWidget;
        home->setObjectName("home");
        window->navigator()->push(home);
        showAt(window.get(), QSize(900, 900));
    }
    // The window and its pages go first, before the enrollment and the fakes they point to.
    ~SecurityFixture() { window.reset(); }

    // Each call makes a new enrollment for "tenant-1" over this fixture's remote and key store. A
    // second fixture that shares the remote still has its own keys.
    void open()
    {
        enrollment = makeDeviceEnrollment(remote, keys, "tenant-1");
        page = new DataSecurityPage(
            enrollment, [this] { ++lost; },
            [this](SecretBytes key) -> QCoro::Task<> {
                // The open callback must receive a 32-byte key; opened counts how many times it is
                // called.
                EXPECT_EQ(key.size(), 32u);
                ++opened;
                return done();
            });
        window->navigator()->push(page);
        idle();
    }
    bool idle()
    {
        // A page that has been closed counts as idle, so tests whose page closes itself do not
        // wait for busy flags on a deleted page.
        return waitUntil([this] { return !page || (!page->busy() && !enrollment->busy()); });
    }
    // Opens the page and prepares a new data key; true once its recovery code is offered.
    bool prepare()
    {
        open();
        click(page, "prepare-data-key");
        return idle() && page->recoveryCodeShown();
    }
    // The empty task returned by the open callback.
    static QCoro::Task<> done() { co_return; }
};

TEST(DataSecurityTest, MessagesOfFailureCodes)
{
    // Two failure codes share the wrong-code message; any unknown code gets the general retry
    // message.
    const std::vector<std::pair<std::string, QString>> cases{
        {"INVALID_RECOVERY_CODE", "Kode pemulihan belum cocok. Periksa kembali seluruh kode pribadi Anda."},
        {"INVALID_KEY_CHECK", "Kode pemulihan belum cocok. Periksa kembali seluruh kode pribadi Anda."},
        {"RECOVERY_CONFIRMATION_REQUIRED",
         "Simpan salinan kode dan masukkan kembali seluruh kode sebelum melanjutkan."},
        {"DEVICE_KEY_CONFLICT",
         "Kunci belum dapat disimpan di perangkat. Simpan kode pemulihan Anda dan coba lagi "
         "setelah penyimpanan perangkat pulih."},
        {"LOCAL_KEY_WITHOUT_ENROLLMENT",
         "Kunci perangkat dan penyimpanan usaha belum cocok. Periksa kembali akun serta alamat server Anda."},
        {"VAULT_ENROLLMENT_CONFLICT",
         "Kunci usaha sudah disiapkan atau berubah di perangkat lain. Muat ulang dan "
         "gunakan kode pemulihan yang sesuai."},
        {"VAULT_NOT_READY", "Penyimpanan usaha belum siap. Silakan muat ulang setelah tersedia."},
        {"INVALID_ENROLLMENT",
         "Informasi keamanan data belum dapat diverifikasi. Kunci perangkat tidak diganti."},
        {"SESSION_CHANGED", "Sesi berubah. Silakan coba kembali."},
        {"SOMETHING_ELSE", "Permintaan belum berhasil. Silakan coba lagi."},
    };
    for (const auto& [code, message] : cases) {
        EXPECT_EQ(securityMessage(code), message) << code;
    }
}

// The code as shown, broken into groups by spaces and lines as a person might copy it.
QString spacedOut(const QString& code)
{
    // Splits the code into groups of 12 characters, with two spaces between groups and a line
    // break every 48 characters. For example, at index 12 it adds two spaces and at index 48 a
    // line break. Confirmation must ignore these blanks.
    QString out;
    for (int i = 0; i < code.size(); ++i) {
        if (i > 0 && i % 12 == 0) {
            out += (i % 48 == 0) ? QStringLiteral("\n") : QStringLiteral("  ");
        }
        out += code[i];
    }
    return out;
}

// From the empty state, prepare offers a recovery code that stays hidden until toggled, and
// confirm stays disabled until the box is ticked. Confirming with the spaced-out code makes the
// state ready, with one initialize on the remote and one install in the key store.
TEST(DataSecurityTest, PrepareShowConfirmWithSpacesAndLineBreaksThenOpen)
{
    SecurityFixture f;
    f.open();
    ASSERT_EQ(f.page->state(), EnrollmentState::empty);
    EXPECT_EQ(textOf(f.page, "data-security-heading"), "Lindungi data usaha Anda");
    EXPECT_TRUE(shown(f.page, "prepare-data-key"));
    EXPECT_FALSE(shown(f.page, "data-recovery-input"));
    EXPECT_TRUE(shown(f.page, "reload-data-security"));

    click(f.page, "prepare-data-key");
    ASSERT_TRUE(f.idle());
    ASSERT_TRUE(f.page->recoveryCodeShown());
    EXPECT_FALSE(shown(f.page, "prepare-data-key"));
    // The code itself is hidden until the toggle is clicked, even though recoveryCodeShown is
    // already true.
    EXPECT_FALSE(shown(f.page, "owner-recovery-code"));
    EXPECT_FALSE(shown(f.page, "reload-data-security"));
    EXPECT_FALSE(find<QWidget>(f.page, "confirm-data-key")->isEnabled()); // not ticked yet
    EXPECT_EQ(find<QAbstractButton>(f.page, "toggle-recovery-code")->text(), "Tampilkan kode pemulihan");
    click(f.page, "toggle-recovery-code");
    ASSERT_TRUE(shown(f.page, "owner-recovery-code"));
    EXPECT_EQ(find<QAbstractButton>(f.page, "toggle-recovery-code")->text(), "Sembunyikan kode");
    const QString code = textOf(f.page, "owner-recovery-code");
    ASSERT_TRUE(code.startsWith("KVL1.")) << code.toStdString();

    type(f.page, "data-recovery-input", spacedOut(code));
    click(f.page, "recovery-saved");
    click(f.page, "confirm-data-key");
    ASSERT_TRUE(f.idle());
    EXPECT_EQ(f.page->error(), "");
    EXPECT_EQ(f.page->state(), EnrollmentState::ready);
    EXPECT_FALSE(f.page->recoveryCodeShown());
    EXPECT_EQ(textOf(f.page, "data-security-heading"), "Kunci perangkat siap");
    EXPECT_EQ(f.remote->initializes, 1);
    EXPECT_EQ(f.keys->installs, 1);
    EXPECT_FALSE(shown(f.page, "reload-data-security"));

    click(f.page, "open-orders");
    ASSERT_TRUE(f.idle());
    EXPECT_EQ(f.opened, 1);
}

TEST(DataSecurityTest, GroupedCodeKeepsItsPrefixAndFourGroupsALine)
{
    // Forty characters made of ten copies of aB3d, then three more, after the prefix.
    const QString code =
        QStringLiteral("KVL1.") + QStringLiteral("aB3d").repeated(10) + QStringLiteral("xYz");
    // The prefix is a group of its own and each line holds four groups. Line one is the prefix and
    // three groups, line two has four groups, and line three has three groups plus the leftover
    // xYz.
    EXPECT_EQ(groupedRecoveryCode(code), "KVL1. aB3d aB3d aB3d\naB3d aB3d aB3d aB3d\naB3d aB3d aB3d xYz");
    QString joined = groupedRecoveryCode(code);
    // Removing every space and line break gives back the exact code, so grouping only adds
    // whitespace.
    EXPECT_EQ(joined.remove(QLatin1Char(' ')).remove(QLatin1Char('\n')), code);
}

// Copy puts the code on the clipboard and shows a snack-bar notice. Print sends one A4 PDF page
// with the title, the business name and the grouped code. A printer failure shows an error, a
// cancel clears it, and leaving the page takes the code off the clipboard.
TEST(DataSecurityTest, TheRecoveryCodeIsCopiedWithANoticeAndPrintedOnOneSheet)
{
    SecurityFixture f;
    f.open();
    auto printer = std::make_shared<FakePrintService>();
    f.page->setBusinessName(QStringLiteral("Pangkalan Sumber Rejeki"));
    f.page->setPrintService(printer);
    click(f.page, "prepare-data-key");
    ASSERT_TRUE(f.idle());
    // cutTexts must return nothing, both before and after the code is revealed.
    EXPECT_EQ(cutTexts(*f.window).join(QStringLiteral("; ")), QString());
    click(f.page, "toggle-recovery-code");
    const QString code = textOf(f.page, "owner-recovery-code");
    ASSERT_TRUE(code.startsWith("KVL1."));
    EXPECT_EQ(cutTexts(*f.window).join(QStringLiteral("; ")), QString());

    // Copy: the code on the clipboard and a notice that says where it is.
    QGuiApplication::clipboard()->setText(QStringLiteral("sebelumnya"));
    // The clipboard was filled with other text first, so the equality below shows the copy
    // replaced it.
    click(f.page, "copy-recovery-code");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), code);
    ASSERT_TRUE(waitUntil([&] { return shown(f.window.get(), "snack-bar-text"); }));
    EXPECT_TRUE(textOf(f.window.get(), "snack-bar-text").startsWith("Kode pemulihan disalin."))
        << textOf(f.window.get(), "snack-bar-text").toStdString();

    // Print: one A4 page with the title, the business and the code in its groups.
    click(f.page, "print-recovery-code");
    ASSERT_TRUE(waitUntil([&] { return printer->printed().size() == 1; }));
    QBuffer buffer;
    buffer.setData(printer->printed().front());
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument pdf;
    pdf.load(&buffer);
    ASSERT_EQ(pdf.pageCount(), 1);
    // 595 points is the width of A4; the tolerance of 2 allows for rounding.
    EXPECT_NEAR(pdf.pagePointSize(0).width(), 595, 2); // A4
    // The PDF text extractor reports a hyphen that ends a group (the code is base64url, so it
    // may hold '-') as U+FFFE, as if it were a word break; the sheet itself shows the hyphen.
    QString text = pdf.getAllText(0).text();
    text.replace(QChar(0xFFFE), QLatin1Char('-'));
    EXPECT_TRUE(text.contains("Kode pemulihan data usaha")) << text.toStdString();
    EXPECT_TRUE(text.contains("Pangkalan Sumber Rejeki")) << text.toStdString();
    QString compact = text;
    compact.remove(QRegularExpression(QStringLiteral("\\s")));
    // With whitespace removed, the full code must appear, wherever the PDF text breaks lines.
    EXPECT_TRUE(compact.contains(code)) << text.toStdString();
    // The second line of the grouped code must appear as it stands, which shows the sheet prints
    // the grouping.
    EXPECT_TRUE(text.contains(groupedRecoveryCode(code).section(QLatin1Char('\n'), 1, 1)))
        << text.toStdString();

    // A printer failure shows on the page; a cancel does not.
    printer->answerWith(FakePrintService::Answer::fail);
    click(f.page, "print-recovery-code");
    ASSERT_TRUE(waitUntil([&] { return shown(f.page, "data-security-error"); }));
    EXPECT_EQ(textOf(f.page, "data-security-error"),
              "Kode belum dapat dicetak. Periksa printer lalu coba lagi.");
    printer->answerWith(FakePrintService::Answer::cancel);
    click(f.page, "print-recovery-code");
    ASSERT_TRUE(waitUntil([&] { return !shown(f.page, "data-security-error"); }));
    // Neither the failed nor the cancelled print added a document.
    EXPECT_EQ(printer->printed().size(), 1);

    // Leaving the page takes the code off the clipboard.
    f.window->navigator()->pop();
    // The page is gone once its QPointer becomes null, after the pop has been processed.
    ASSERT_TRUE(waitUntil([&] { return f.page.isNull(); }));
    EXPECT_NE(QGuiApplication::clipboard()->text(), code);
}

// With the box ticked and no code typed, confirm is refused with the confirmation message. A wrong
// code gives the wrong-code message but keeps the typed code, the tick and the shown recovery
// code. Neither attempt initializes the remote or installs a key.
TEST(DataSecurityTest, ConfirmNeedsTheTickAndTheCodeAndKeepsAWrongCode)
{
    SecurityFixture f;
    ASSERT_TRUE(f.prepare());
    click(f.page, "recovery-saved");
    click(f.page, "confirm-data-key");
    ASSERT_TRUE(f.idle());
    EXPECT_EQ(textOf(f.page, "data-security-error"),
              "Simpan salinan kode dan masukkan kembali seluruh kode sebelum melanjutkan.");
    EXPECT_TRUE(shown(f.page, "data-security-error"));
    EXPECT_EQ(f.remote->initializes, 0);

    const QString wrong = QStringLiteral("KVL1.AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
    type(f.page, "data-recovery-input", wrong);
    click(f.page, "confirm-data-key");
    ASSERT_TRUE(f.idle());
    EXPECT_EQ(textOf(f.page, "data-security-error"),
              "Kode pemulihan belum cocok. Periksa kembali seluruh kode pribadi Anda.");
    EXPECT_TRUE(f.page->recoveryCodeShown());
    EXPECT_EQ(textOf(f.page, "data-recovery-input"), wrong);
    EXPECT_TRUE(find<QCheckBox>(f.page, "recovery-saved")->isChecked());
    EXPECT_EQ(f.remote->initializes, 0);
    EXPECT_EQ(f.keys->installs, 0);
}

// holdRead is set only after open, so the first read completes and the reload click's read is the
// one held.
TEST(DataSecurityTest, WhileBusyEveryControlIsDisabledAndReloadHidden)
{
    auto remote = std::make_shared<FakeEnrollmentRemote>();
    Gate gate;
    SecurityFixture f(remote);
    f.open();
    remote->holdRead = &gate;
    click(f.page, "reload-data-security");
    QApplication::processEvents();
    ASSERT_TRUE(f.page->busy());
    EXPECT_FALSE(shown(f.page, "reload-data-security"));
    EXPECT_FALSE(find<QWidget>(f.page, "prepare-data-key")->isEnabled());
    // The busy prepare button is both disabled and showing its busy state.
    EXPECT_TRUE(find<LuxuryButton>(f.page, "prepare-data-key")->isBusy());
    gate.open();
    ASSERT_TRUE(f.idle());
    EXPECT_TRUE(shown(f.page, "reload-data-security"));
    // Two reads: one when the page opened and one for the reload.
    EXPECT_EQ(remote->reads, 2);
}

TEST(DataSecurityTest, RecoveryAndLegacyStatesShowTheirBlocks)
{
    {
        // Another device enrolled the business: this one must recover with the owner's code.
        SecurityFixture first;
        // The first device prepares, confirms and reaches ready, which leaves the shared remote
        // enrolled.
        ASSERT_TRUE(first.prepare());
        click(first.page, "toggle-recovery-code");
        const QString code = textOf(first.page, "owner-recovery-code");
        type(first.page, "data-recovery-input", code);
        click(first.page, "recovery-saved");
        click(first.page, "confirm-data-key");
        ASSERT_TRUE(first.idle());
        ASSERT_EQ(first.page->state(), EnrollmentState::ready);

        // Shares the remote but has its own key store, so the page finds an enrollment with no
        // local key and asks for recovery.
        SecurityFixture second(first.remote);
        second.open();
        ASSERT_EQ(second.page->state(), EnrollmentState::recoveryRequired);
        EXPECT_TRUE(shown(second.page, "recover-data-key"));
        EXPECT_TRUE(shown(second.page, "data-recovery-input"));
        // The tick to confirm a saved copy belongs only to preparing a new key, not to recovery.
        EXPECT_FALSE(shown(second.page, "recovery-saved"));
        // A trailing line break in the pasted code is accepted.
        type(second.page, "data-recovery-input", code + "\n");
        click(second.page, "recover-data-key");
        ASSERT_TRUE(second.idle());
        EXPECT_EQ(second.page->state(), EnrollmentState::ready);
        EXPECT_TRUE(shown(second.page, "open-orders"));
        EXPECT_EQ(second.keys->installs, 1);
    }
    {
        auto remote = std::make_shared<FakeEnrollmentRemote>();
        // The remote reports the legacy state. Only reload is offered; prepare, recover, open, the
        // code input and confirm are all hidden.
        remote->state = "{\"state\":\"legacy\"}";
        SecurityFixture f(remote);
        f.open();
        ASSERT_EQ(f.page->state(), EnrollmentState::legacy);
        for (const char* key : {"prepare-data-key", "recover-data-key", "open-orders", "data-recovery-input",
                                "confirm-data-key"}) {
            EXPECT_FALSE(shown(f.page, key)) << key;
        }
        EXPECT_TRUE(shown(f.page, "reload-data-security"));
    }
}

// The first read fails with SESSION_REVOKED. The page closes itself, the lost callback runs once,
// home is back on top, and the enrollment is closed.
TEST(DataSecurityTest, ARevokedSessionClosesThePageAndLeavingLocksTheEnrollment)
{
    SecurityFixture f(std::make_shared<RevokingRemote>());
    f.open();
    ASSERT_TRUE(waitUntil([&] { return f.page.isNull(); }));
    EXPECT_EQ(f.lost, 1);
    EXPECT_EQ(f.window->navigator()->top()->objectName(), "home");
    EXPECT_TRUE(f.enrollment->closed());
}

} // namespace
} // namespace korvila::test
