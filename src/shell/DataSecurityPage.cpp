/*
 * Lets a signed-in user create, confirm or recover the device key that opens the business data,
 * working through an enrollment object. The constructor builds one card with a block for each
 * enrollment state, a block for a freshly prepared recovery code, and one shared code input. Every
 * change ends in redraw(), which picks the visible block from state_ and whether recoveryCode_ is
 * held, and moves the input into the block that needs it. inspect, prepare, confirm and recover
 * all pass through run(), which refuses to start while busy_ is set and turns each failure into
 * page text, or into a session-lost callback and a closed page. The first inspection runs on the
 * next event-loop turn, and the destructor locks the enrollment and removes the code from the
 * input and the clipboard.
 */
#include "shell/DataSecurityPage.h"

#include "account/AccountFailure.h"
#include "platform/BusyScope.h"
#include "platform/Logging.h"
#include "platform/PrintService.h"
#include "shell/AuthController.h"
#include "ui/AppBar.h"
#include "ui/AppVersionLabel.h"
#include "ui/Icons.h"
#include "ui/KorvilaTheme.h"
#include "ui/LuxuryButton.h"
#include "ui/Navigator.h"
#include "ui/SnackBar.h"
#include "vault/VaultFailure.h"

#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QDate>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

namespace korvila {

namespace {

// General message for any failure that is neither an AccountFailure nor a VaultFailure; run()
// shows it and the page stays open.
const QString unknownFailure =
    QStringLiteral("Kunci perangkat belum dapat disimpan atau dibuka. Kode pemulihan Anda tetap diperlukan.");

// Builds a word-wrapping label in the given text role. Every static paragraph on the page is made
// this way, and so are the heading and the error text, which start empty and get their text in
// redraw().
QLabel* paragraph(const QString& text, QWidget* parent, TextRole role = TextRole::body)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    setTextRole(label, role);
    return label;
}

// The system fixed-pitch font at an exact pixel size. It is used for the code input, the on-screen
// code and the printed sheet, so that characters such as l and 1 stay apart.
QFont monospace(int pixelSize)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixelSize);
    return font;
}

// A coloured box around a label (error and code boxes).
QFrame* box(QWidget* parent, const QColor& background, const QColor& border)
{
    auto* frame = new QFrame(parent);
    // The object-name selector limits the rule to this frame; without it, a QLabel inside the box
    // (a QFrame subclass) would get the same border and background.
    frame->setObjectName(QStringLiteral("tone-box"));
    frame->setStyleSheet(
        QStringLiteral("QFrame#tone-box { background: %1; border: 1px solid %2; border-radius: 12px; }")
            .arg(KorvilaColors::css(background), KorvilaColors::css(border)));
    return frame;
}

// The clipboard form of the code. Windows keeps clipboard history and may sync it to the
// cloud; these formats ask it not to keep this entry.
QMimeData* secretMimeData(const QString& text)
{
    auto* data = new QMimeData;
    data->setText(text);
    // A four-byte zero is the 32-bit "no" value Windows reads for the two clipboard-history and
    // cloud formats; the monitor-exclusion format needs only a single byte.
    const QByteArray no(4, '\0');
    data->setData(QStringLiteral("application/x-qt-windows-mime;value=\"CanIncludeInClipboardHistory\""), no);
    data->setData(QStringLiteral("application/x-qt-windows-mime;value=\"CanUploadToCloudClipboard\""), no);
    data->setData(QStringLiteral(
                      "application/x-qt-windows-mime;value=\"ExcludeClipboardContentFromMonitorProcessing\""),
                  QByteArray(1, '\0'));
    return data;
}

// Draws `text` wrapped in `width` from `top`; returns the bottom.
int drawParagraph(QPainter& painter, const QFont& font, const QColor& colour, int left, int top, int width,
                  const QString& text, int flags = Qt::AlignLeft)
{
    // Measures against a 100000-pixel-tall rectangle so that only the width limits wrapping, then
    // draws into exactly the measured height. For example, text that wraps to three lines of 50 px
    // drawn at top 200 returns 350, which the caller uses as the next top.
    painter.setFont(font);
    painter.setPen(colour);
    const QRect box = painter.boundingRect(QRect(left, top, width, 100000), flags | Qt::TextWordWrap, text);
    painter.drawText(QRect(left, top, width, box.height()), flags | Qt::TextWordWrap, text);
    return top + box.height();
}

} // namespace

// Trace: "KVL1.ABCDEFGHIJKLMNOPQRST" gives groups "KVL1.", "ABCD", "EFGH", "IJKL", "MNOP", "QRST"
// and returns "KVL1. ABCD EFGH IJKL\nMNOP QRST". A newline comes before every fourth group, so
// each line holds four groups, the prefix included. A dot at index 0 or past index 7 is not taken
// as a prefix and is grouped like any other character. The last group may be shorter than four,
// and an empty code yields an empty string.
QString groupedRecoveryCode(const QString& code)
{
    // The version prefix ("KVL1.") is a group of its own, the rest goes in groups of four.
    QStringList groups;
    const int dot = code.indexOf(QLatin1Char('.'));
    int start = 0;
    if (dot > 0 && dot < 8) {
        groups.append(code.left(dot + 1));
        start = dot + 1;
    }
    for (int i = start; i < code.size(); i += 4) {
        groups.append(code.mid(i, 4));
    }
    QString out;
    for (int i = 0; i < groups.size(); ++i) {
        if (i > 0) {
            out += (i % 4 == 0) ? QLatin1Char('\n') : QLatin1Char(' ');
        }
        out += groups[i];
    }
    return out;
}

// Renders the printable A4 recovery sheet into an in-memory PDF: a title, the business name if one
// is given, the print date, the grouped code in a framed box, and three instructions. It is called
// lazily by the print service.
QByteArray recoverySheetPdf(const QString& businessName, const QString& code)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // Writer and painter live in this inner block. Their destruction at the closing brace ends
        // painting and finishes the PDF into the buffer, so the bytes are complete only after it,
        // before the buffer is closed and returned.
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
        writer.setResolution(300);
        writer.setTitle(QStringLiteral("Kode pemulihan data usaha"));
        writer.setCreator(QStringLiteral("Korvila"));
        QPainter painter(&writer);
        const int width = painter.viewport().width();
        // Converts typographic points to device pixels at the 300 dpi set above; for example, the
        // 20 pt title becomes int(20 × 300 / 72) = 83 pixels.
        const auto points = [&writer](double pt) { return int(pt * writer.resolution() / 72.0); };
        const QFont title = korvilaFont(points(20), QFont::Bold);
        const QFont body = korvilaFont(points(11));
        const QFont strong = korvilaFont(points(13), QFont::DemiBold);
        QFont mono = monospace(points(22));
        mono.setLetterSpacing(QFont::PercentageSpacing, 110);

        int y = drawParagraph(painter, title, KorvilaColors::brandDark, 0, 0, width,
                              QStringLiteral("Kode pemulihan data usaha"));
        y += points(4);
        // Whitespace-only names are skipped, so the date line then follows the title directly.
        if (!businessName.trimmed().isEmpty()) {
            y = drawParagraph(painter, strong, KorvilaColors::ink, 0, y, width, businessName.trimmed());
        }
        // Indonesian locale with the "d MMMM yyyy" pattern, so the month is written out as a word
        // in Indonesian rather than as a number.
        y = drawParagraph(painter, body, KorvilaColors::mutedInk, 0, y + points(2), width,
                          QStringLiteral("Dicetak dari Korvila pada ") +
                              QLocale(QLocale::Indonesian, QLocale::Indonesia)
                                  .toString(QDate::currentDate(), QStringLiteral("d MMMM yyyy")));
        y += points(18);

        // The code in a framed box, large enough to copy by hand without mistakes.
        const QString grouped = groupedRecoveryCode(code);
        painter.setFont(mono);
        // The grouped code is measured in the mono font first; the frame is its height plus 14 pt
        // of padding above and below, and the text is then centred inside it.
        const QRect codeText = painter.boundingRect(QRect(0, 0, width, 100000), Qt::AlignCenter, grouped);
        const int pad = points(14);
        const QRect frame(0, y, width, codeText.height() + 2 * pad);
        painter.setPen(QPen(KorvilaColors::outline, points(1)));
        painter.setBrush(KorvilaColors::soft(KorvilaColors::success));
        painter.drawRoundedRect(frame, points(8), points(8));
        painter.setPen(KorvilaColors::ink);
        painter.drawText(frame, Qt::AlignCenter, grouped);
        // frame.bottom() is the last pixel row of the frame, and 18 pt of space follows before the
        // instructions start.
        y = frame.bottom() + points(18);

        const QStringList steps{
            QStringLiteral(
                "Simpan lembar ini di tempat aman dan jangan berikan kepada siapa pun, termasuk "
                "pengelola layanan. Siapa pun yang memegang kode ini dapat membuka data usaha Anda."),
            QStringLiteral("Kode ini diperlukan jika Anda ganti perangkat atau kunci di perangkat hilang. "
                           "Pengelola layanan tidak menyimpan kode ini dan tidak dapat memulihkannya."),
            QStringLiteral("Saat mengetik kode, perhatikan huruf besar dan kecil. Spasi dan baris baru di "
                           "antara kelompok boleh diketik atau dilewati."),
        };
        for (const QString& step : steps) {
            y = drawParagraph(painter, body, KorvilaColors::ink, 0, y, width, step) + points(8);
        }
    }
    buffer.close();
    return bytes;
}

QString securityMessage(const std::string& code)
{
    // Several failure codes share one text here, and any code not listed falls through to
    // messageFor(), the general account message table.
    if (code == "INVALID_RECOVERY_CODE" || code == "AUTHENTICATION_FAILED" || code == "INVALID_KEY_CHECK") {
        return QStringLiteral("Kode pemulihan belum cocok. Periksa kembali seluruh kode pribadi Anda.");
    }
    if (code == "RECOVERY_CONFIRMATION_REQUIRED") {
        return QStringLiteral("Simpan salinan kode dan masukkan kembali seluruh kode sebelum melanjutkan.");
    }
    if (code == "DEVICE_KEY_CORRUPT" || code == "DEVICE_KEY_UNAVAILABLE" || code == "DEVICE_KEY_CONFLICT") {
        return QStringLiteral(
            "Kunci belum dapat disimpan di perangkat. Simpan kode pemulihan Anda dan coba lagi "
            "setelah penyimpanan perangkat pulih.");
    }
    if (code == "LOCAL_KEY_WITHOUT_ENROLLMENT") {
        return QStringLiteral("Kunci perangkat dan penyimpanan usaha belum cocok. Periksa kembali akun serta "
                              "alamat server Anda.");
    }
    if (code == "ENROLLMENT_ALREADY_EXISTS" || code == "VAULT_ENROLLMENT_CONFLICT" ||
        code == "ENROLLMENT_CHANGED") {
        return QStringLiteral(
            "Kunci usaha sudah disiapkan atau berubah di perangkat lain. Muat ulang dan gunakan "
            "kode pemulihan yang sesuai.");
    }
    if (code == "VAULT_NOT_READY") {
        return QStringLiteral("Penyimpanan usaha belum siap. Silakan muat ulang setelah tersedia.");
    }
    if (code == "INVALID_ENROLLMENT") {
        return QStringLiteral(
            "Informasi keamanan data belum dapat diverifikasi. Kunci perangkat tidak diganti.");
    }
    return messageFor(code);
}

// The three callables are stored as given; sessionLost_ and open_ are used only by run() and
// openOrders() respectively, and each is checked before it is called.
DataSecurityPage::DataSecurityPage(DeviceEnrollmentPtr enrollment, SessionLost sessionLost,
                                   OpenWorkspace open, QWidget* parent)
    : QWidget(parent), enrollment_(std::move(enrollment)), sessionLost_(std::move(sessionLost)),
      open_(std::move(open))
{
    setObjectName(QStringLiteral("data-security-page"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* bar = new AppBar(QStringLiteral("Keamanan data"), this);
    bar->showBackButton();
    // Without a Navigator the back button does nothing; with one, the navigator pops everything
    // down to and including this page.
    connect(bar, &AppBar::backClicked, this, [this] {
        if (auto* navigator = Navigator::of(this)) {
            navigator->popUntilRemoved(this);
        }
    });
    outer->addWidget(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll, 1);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    auto* centre = new QHBoxLayout(content);
    centre->setContentsMargins(20, 24, 20, 24);
    auto* card = new QFrame(content);
    // The card is centred between two stretches and capped at 560 px, so on wide windows it stays
    // a column rather than filling the window.
    setCard(card);
    card->setMaximumWidth(560);
    centre->addStretch();
    centre->addWidget(card, 1, Qt::AlignTop);
    centre->addStretch();

    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(14);

    icon_ = new QLabel(card);
    icon_->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon_);
    heading_ = paragraph({}, card, TextRole::titleLarge);
    heading_->setObjectName(QStringLiteral("data-security-heading"));
    heading_->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading_);

    // The frame starts hidden; redraw() reaches it through errorBox_->parentWidget() and shows it
    // only while error_ is non-empty.
    auto* errorFrame = box(card, KorvilaColors::errorContainer, KorvilaColors::soft(KorvilaColors::danger));
    errorBox_ = paragraph({}, errorFrame, TextRole::error);
    errorBox_->setObjectName(QStringLiteral("data-security-error"));
    errorBox_->setAccessibleName(QStringLiteral("Kesalahan"));
    (new QVBoxLayout(errorFrame))->addWidget(errorBox_);
    errorFrame->setVisible(false);
    layout->addWidget(errorFrame);

    progress_ = new QProgressBar(card);
    // A 0..0 range makes Qt draw an indeterminate busy bar instead of a percentage.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(6);
    layout->addWidget(progress_);

    // The code input sits in the prepared-code block or in the recovery block.
    inputBlock_ = new QWidget(card);
    {
        // The input block is not added to the card layout here. redraw() inserts it into the
        // layout of either the code block or the recover block, so there is only ever one input
        // and its text travels with it.
        auto* l = new QVBoxLayout(inputBlock_);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(paragraph(QStringLiteral("Kode pemulihan pribadi"), inputBlock_, TextRole::bodySmall));
        codeInput_ = new QPlainTextEdit(inputBlock_);
        codeInput_->setObjectName(QStringLiteral("data-recovery-input"));
        codeInput_->setAccessibleName(QStringLiteral("Kode pemulihan pribadi"));
        codeInput_->setPlaceholderText(QStringLiteral("KVL1.…"));
        codeInput_->setFont(monospace(14));
        codeInput_->setTabChangesFocus(true);
        codeInput_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        codeInput_->setWordWrapMode(QTextOption::WrapAnywhere);
        // No auto-capitalisation or prediction, because the code is case sensitive; the
        // sensitive-data hint asks input methods not to learn or store the text.
        codeInput_->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText |
                                        Qt::ImhSensitiveData);
        const int line = QFontMetrics(codeInput_->font()).lineSpacing();
        // Three lines of text plus 18 px for frame and margins, enough to show a grouped code
        // without scrolling.
        codeInput_->setFixedHeight(line * 3 + 18);
        l->addWidget(codeInput_);
    }

    // Block: no key yet.
    emptyBlock_ = new QWidget(card);
    {
        auto* l = new QVBoxLayout(emptyBlock_);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(10);
        l->addWidget(
            paragraph(QStringLiteral("Kunci data dibuat di perangkat ini. Password login dan kunci pembuka "
                                     "data usaha adalah dua hal yang terpisah."),
                      emptyBlock_));
        l->addWidget(paragraph(
            QStringLiteral(
                "Anda akan mendapat kode pemulihan pribadi. Simpan salinannya di tempat aman sebelum "
                "melanjutkan; kode ini diperlukan jika ganti perangkat atau kunci di perangkat hilang."),
            emptyBlock_));
        l->addWidget(
            paragraph(QStringLiteral("Pengelola layanan tidak menyimpan kode tersebut. Reset password lewat "
                                     "email hanya memulihkan login."),
                      emptyBlock_));
        prepareButton_ = new LuxuryButton(QStringLiteral("Siapkan kunci data"), emptyBlock_);
        prepareButton_->setObjectName(QStringLiteral("prepare-data-key"));
        l->addWidget(prepareButton_);
    }
    layout->addWidget(emptyBlock_);

    // Block: the prepared recovery code.
    codeBlock_ = new QWidget(card);
    {
        auto* l = new QVBoxLayout(codeBlock_);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(10);
        l->addWidget(
            paragraph(QStringLiteral("Simpan kode ini di catatan pribadi yang aman atau pengelola password. "
                                     "Jangan kirimkan kepada pengelola layanan maupun orang lain."),
                      codeBlock_));
        auto* codeFrame = box(codeBlock_, KorvilaColors::soft(KorvilaColors::success), KorvilaColors::mint);
        // codeBox_ keeps the green frame that holds both the visible code and its hidden
        // placeholder.
        codeBox_ = codeFrame;
        auto* codeLayout = new QVBoxLayout(codeFrame);
        codeText_ = new QLabel(codeFrame);
        codeText_->setObjectName(QStringLiteral("owner-recovery-code"));
        codeText_->setFont(monospace(15));
        codeText_->setWordWrap(true);
        // Selectable by mouse and keyboard, so the code can still be copied by hand if the
        // clipboard copy fails.
        codeText_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        codeLayout->addWidget(codeText_);
        codeHidden_ = paragraph(QStringLiteral("Kode pemulihan disembunyikan"), codeFrame);
        codeHidden_->setAlignment(Qt::AlignCenter);
        codeLayout->addWidget(codeHidden_);
        l->addWidget(codeFrame);
        // The label is set in redraw() from showCode_; a click only flips the flag.
        toggleCode_ = new QPushButton(codeBlock_);
        toggleCode_->setObjectName(QStringLiteral("toggle-recovery-code"));
        setButtonKind(toggleCode_, ButtonKind::text);
        connect(toggleCode_, &QPushButton::clicked, this, [this] {
            showCode_ = !showCode_;
            redraw();
        });
        l->addWidget(toggleCode_, 0, Qt::AlignLeft);
        // Copy and print on a line of their own: beside the toggle they do not fit a narrow card.
        auto* codeActions = new QHBoxLayout;
        codeActions->setContentsMargins(0, 0, 0, 0);
        copyCode_ = new QPushButton(QStringLiteral("Salin kode"), codeBlock_);
        copyCode_->setObjectName(QStringLiteral("copy-recovery-code"));
        setButtonIcon(copyCode_, QStringLiteral("content_copy"), KorvilaColors::brand);
        setButtonKind(copyCode_, ButtonKind::text);
        connect(copyCode_, &QPushButton::clicked, this, [this] { copyRecoveryCode(); });
        codeActions->addWidget(copyCode_);
        printCode_ = new QPushButton(QStringLiteral("Cetak kode"), codeBlock_);
        printCode_->setObjectName(QStringLiteral("print-recovery-code"));
        setButtonIcon(printCode_, QStringLiteral("print"), KorvilaColors::brand);
        setButtonKind(printCode_, ButtonKind::text);
        connect(printCode_, &QPushButton::clicked, this, [this] { printRecoveryCode(); });
        codeActions->addWidget(printCode_);
        codeActions->addStretch();
        l->addLayout(codeActions);
        l->addWidget(
            paragraph(QStringLiteral("Setelah menyimpan salinannya, masukkan kembali seluruh kode di bawah. "
                                     "Jika keluar sebelum konfirmasi, penyiapan belum selesai."),
                      codeBlock_));
        // Layout index 5 follows the paragraph, the code frame, the toggle, the copy/print layout
        // and the instruction paragraph. redraw() inserts the input at index 5, right after the
        // instruction and before this spacer and the checkbox.
        l->addWidget(new QWidget(codeBlock_)); // slot of the code input (index 5)
        savedBox_ =
            new QCheckBox(QStringLiteral("Saya sudah menyimpan salinan kode di tempat aman."), codeBlock_);
        savedBox_->setObjectName(QStringLiteral("recovery-saved"));
        // Ticking the box sets saved_, and redraw() then gives the confirm button its action;
        // while it is unticked the button has no action.
        connect(savedBox_, &QCheckBox::toggled, this, [this](bool on) {
            saved_ = on;
            redraw();
        });
        l->addWidget(savedBox_);
        confirmButton_ = new LuxuryButton(QStringLiteral("Konfirmasi dan simpan"), codeBlock_);
        confirmButton_->setObjectName(QStringLiteral("confirm-data-key"));
        l->addWidget(confirmButton_);
    }
    layout->addWidget(codeBlock_);

    // Block: the business has a key this device lacks.
    recoverBlock_ = new QWidget(card);
    {
        auto* l = new QVBoxLayout(recoverBlock_);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(10);
        l->addWidget(
            paragraph(QStringLiteral("Data usaha sudah memiliki kunci. Masukkan kode pemulihan pribadi untuk "
                                     "membuka data di perangkat ini."),
                      recoverBlock_));
        l->addWidget(paragraph(
            QStringLiteral(
                "Kode ini berbeda dari kode reset password yang dikirim lewat email. Tanpa perangkat yang "
                "masih memiliki kunci atau kode pemulihan, isi data lama tidak dapat dipulihkan oleh "
                "pengelola layanan."),
            recoverBlock_));
        // Index 2 follows the two paragraphs, so redraw() places the input between them and the
        // recover button.
        l->addWidget(new QWidget(recoverBlock_)); // slot of the code input (index 2)
        recoverButton_ = new LuxuryButton(QStringLiteral("Pulihkan kunci perangkat"), recoverBlock_);
        recoverButton_->setObjectName(QStringLiteral("recover-data-key"));
        l->addWidget(recoverButton_);
    }
    layout->addWidget(recoverBlock_);

    // Block: the key is in place.
    readyBlock_ = new QWidget(card);
    {
        auto* l = new QVBoxLayout(readyBlock_);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(10);
        l->addWidget(paragraph(
            QStringLiteral("Perangkat ini sudah menyimpan kunci yang cocok dengan data usaha Anda."),
            readyBlock_));
        l->addWidget(
            paragraph(QStringLiteral("Tetap simpan kode pemulihan pribadi di tempat aman. Keluar dari akun "
                                     "menutup akses saat ini; kunci perangkat tetap disimpan untuk login "
                                     "berikutnya."),
                      readyBlock_));
        openButton_ = new QPushButton(QStringLiteral("Buka pesanan"), readyBlock_);
        openButton_->setObjectName(QStringLiteral("open-orders"));
        connect(openButton_, &QPushButton::clicked, this, [this] { openOrders(); });
        l->addWidget(openButton_);
    }
    layout->addWidget(readyBlock_);

    legacyBlock_ =
        paragraph(QStringLiteral("Penyimpanan ini sudah berisi data yang perlu disesuaikan sebelum dibuka di "
                                 "aplikasi ini. Kunci baru tidak akan dibuat untuk menimpa data tersebut."),
                  card);
    layout->addWidget(legacyBlock_);

    reloadButton_ = new QPushButton(QStringLiteral("Muat ulang"), card);
    reloadButton_->setObjectName(QStringLiteral("reload-data-security"));
    setButtonKind(reloadButton_, ButtonKind::text);
    // Reloading simply inspects again; redraw() shows this button only while not busy, no code is
    // held and the state is not ready.
    connect(reloadButton_, &QPushButton::clicked, this, [this] { inspect(); });
    layout->addWidget(reloadButton_, 0, Qt::AlignHCenter);

    layout->addWidget(new AppVersionLabel(QStringLiteral("Korvila —"), card));

    // Actions are attached once every widget exists, because each handler ends in redraw(), which
    // touches all of them.
    prepareButton_->setAction([this] { prepare(); });
    confirmButton_->setAction([this] { confirm(); });
    recoverButton_->setAction([this] { recover(); });

    // The first redraw runs with no known state_, so no state block is shown yet.
    redraw();
    // Opening inspects the enrollment; on the next turn, once the page is on the navigator, so
    // a failure that closes the page finds it there.
    busy_ = true;
    QTimer::singleShot(0, this, [this] {
        busy_ = false;
        inspect();
    });
}

// Locks the enrollment and empties the shared input. The clipboard is cleared only if it still
// holds exactly this code, so anything the user copied afterwards is left alone.
DataSecurityPage::~DataSecurityPage()
{
    if (enrollment_) {
        enrollment_->lock();
    }
    clearCode();
    // A copied code does not outlive the page on the clipboard.
    if (recoveryCode_) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (clipboard && clipboard->text() == *recoveryCode_) {
            clipboard->clear();
        }
    }
    recoveryCode_.reset();
}

// Ignored without a code or while busy. The clipboard is read back after setting it; if its text
// differs, for example because the platform refused the data, the page shows an error asking the
// user to write the code down.
void DataSecurityPage::copyRecoveryCode()
{
    if (!recoveryCode_ || busy_) {
        return;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(secretMimeData(*recoveryCode_));
    if (clipboard->text() != *recoveryCode_) {
        error_ = QStringLiteral("Kode belum dapat disalin. Tampilkan kode dan catat secara manual.");
        redraw();
        return;
    }
    showNotice(this, QStringLiteral("Kode pemulihan disalin. Tempel di tempat aman; papan klip dikosongkan "
                                    "saat halaman ini ditutup."));
}

// Guarded against a second print while one is running. The business name, the code and a shared
// copy of the print service are taken before the await, so the job does not depend on the page
// surviving; self is checked after it. Only PrintFailure is caught, and it turns into a retry
// message; printing_ keeps the print button disabled meanwhile.
QCoro::Task<> DataSecurityPage::printRecoveryCode()
{
    if (!recoveryCode_ || busy_ || printing_) {
        co_return;
    }
    QPointer<DataSecurityPage> self(this);
    if (!printer_) {
        printer_ = std::make_shared<NativePrintService>(window());
    }
    auto printer = printer_;
    const QString business = businessName_;
    const QString code = *recoveryCode_;
    printing_ = true;
    error_.clear();
    redraw();
    bool failed = false;
    try {
        auto printing = printer->printPdf(QStringLiteral("Korvila - Kode pemulihan"),
                                          [business, code] { return recoverySheetPdf(business, code); });
        co_await std::move(printing);
    } catch (const PrintFailure& failure) {
        qCWarning(logShell) << "recovery sheet not printed:" << failure.code().c_str();
        failed = true;
    }
    if (!self) {
        co_return;
    }
    printing_ = false;
    if (failed) {
        error_ = QStringLiteral("Kode belum dapat dicetak. Periksa printer lalu coba lagi.");
    }
    redraw();
}

// Null-guarded because it also runs from the destructor; it empties only the input, never
// recoveryCode_.
void DataSecurityPage::clearCode()
{
    if (codeInput_) {
        codeInput_->clear();
    }
}

// The operation gets the page as an argument and holds its own copy of enrollment_ across the
// await. After success it takes the new state and drops any held code, input text, reveal flag and
// saved tick, so redraw() shows the state's block from a clean start.
QCoro::Task<> DataSecurityPage::inspect()
{
    return run([](DataSecurityPage* page) -> QCoro::Task<> {
        QPointer<DataSecurityPage> self(page);
        auto enrollment = page->enrollment_;
        auto inspecting = enrollment->inspect();
        const EnrollmentState state = co_await std::move(inspecting);
        if (!self) {
            co_return;
        }
        self->state_ = state;
        self->recoveryCode_.reset();
        self->clearCode();
        self->showCode_ = false;
        self->saved_ = false;
    });
}

// Only recoveryCode_ changes, not state_; holding the code is enough for redraw() to switch to the
// code block. The input, reveal flag and saved tick are reset so that confirmation starts empty
// and hidden.
QCoro::Task<> DataSecurityPage::prepare()
{
    return run([](DataSecurityPage* page) -> QCoro::Task<> {
        QPointer<DataSecurityPage> self(page);
        auto enrollment = page->enrollment_;
        auto preparing = enrollment->prepare();
        const auto draft = co_await std::move(preparing);
        if (!self) {
            co_return;
        }
        self->recoveryCode_ = QString::fromStdString(draft->ownerRecoveryCode());
        self->clearCode();
        self->showCode_ = false;
        self->saved_ = false;
    });
}

// An unticked box or a blank or whitespace-only input throws RECOVERY_CONFIRMATION_REQUIRED, which
// run() turns into its message. Otherwise the untrimmed text goes to the enrollment; on success
// the state becomes ready and the code is dropped.
QCoro::Task<> DataSecurityPage::confirm()
{
    return run([](DataSecurityPage* page) -> QCoro::Task<> {
        if (!page->saved_ || page->codeInput_->toPlainText().trimmed().isEmpty()) {
            throw VaultFailure("RECOVERY_CONFIRMATION_REQUIRED");
        }
        QPointer<DataSecurityPage> self(page);
        auto enrollment = page->enrollment_;
        auto confirming = enrollment->confirm(page->codeInput_->toPlainText());
        co_await std::move(confirming);
        if (!self) {
            co_return;
        }
        self->state_ = EnrollmentState::ready;
        self->recoveryCode_.reset();
        self->clearCode();
    });
}

// No local check: whatever the input holds, empty included, goes to the enrollment, whose failure
// codes run() maps to text. On success the state becomes ready.
QCoro::Task<> DataSecurityPage::recover()
{
    return run([](DataSecurityPage* page) -> QCoro::Task<> {
        QPointer<DataSecurityPage> self(page);
        auto enrollment = page->enrollment_;
        auto recovering = enrollment->recover(page->codeInput_->toPlainText());
        co_await std::move(recovering);
        if (!self) {
            co_return;
        }
        self->state_ = EnrollmentState::ready;
        self->recoveryCode_.reset();
        self->clearCode();
    });
}

QCoro::Task<> DataSecurityPage::openOrders()
{
    // Does nothing unless the enrollment yields an unlocked key, the page is not busy and an open
    // callable exists.
    auto key = enrollment_ ? enrollment_->unlockedKey() : std::nullopt;
    if (!key || busy_ || !open_) {
        co_return;
    }
    QPointer<DataSecurityPage> self(this);
    // The page is busy while the workspace opens, which disables the open button through redraw().
    // Any failure is only logged, since the opener reports its own.
    const BusyScope busy(this, busy_, [this] { redraw(); });
    try {
        auto open = open_;
        auto opening = open(std::move(*key));
        co_await std::move(opening);
    } catch (...) {
        // The opening reports its own failures; this page only becomes usable again.
        qCWarning(logShell) << "opening the workspace failed:" << loggedCode().c_str();
    }
}

// Every enrollment step enters here. A call while busy_ is set is dropped, not queued, and error_
// is cleared before the step runs.
QCoro::Task<> DataSecurityPage::run(Operation operation)
{
    if (busy_) {
        co_return;
    }
    QPointer<DataSecurityPage> self(this);
    error_.clear();
    const BusyScope busy(this, busy_, [this] { redraw(); });
    try {
        auto running = operation(this);
        co_await std::move(running);
    } catch (const AccountFailure& failure) {
        qCWarning(logShell) << "data security step failed:" << failure.code().c_str();
        if (!self) {
            co_return;
        }
        // When access is lost, the session-lost callback runs first. It may already remove the
        // page, so self is checked again before closePage().
        if (isAccessLost(failure.code())) {
            auto lost = sessionLost_;
            if (lost) {
                lost();
            }
            if (self) {
                self->closePage();
            }
        } else {
            error_ = securityMessage(failure.code());
        }
    } catch (const VaultFailure& failure) {
        qCWarning(logShell) << "data security step failed:" << failure.code().c_str();
        if (self) {
            error_ = securityMessage(failure.code());
        }
    } catch (...) {
        // Any other failure (a store, the platform) gets the general message; the page stays.
        qCWarning(logShell) << "data security step failed:" << loggedCode().c_str();
        if (self) {
            error_ = unknownFailure;
        }
    }
}

void DataSecurityPage::closePage()
{
    if (auto* navigator = Navigator::of(this); navigator && navigator->contains(this)) {
        // The navigator deletes the page later in this turn; the caller checks its QPointer.
        navigator->popUntilRemoved(this);
    }
}

// Block table: a held code shows only the code block. Otherwise state empty shows the prepare
// block, recoveryRequired the recover block, ready the ready block, and legacy the notice. An
// unknown state shows none of them, only the reload button.
void DataSecurityPage::redraw()
{
    const bool ready = state_ == EnrollmentState::ready;
    icon_->setPixmap(ready
                         ? korvilaIcon(QStringLiteral("verified_user"), KorvilaColors::success).pixmap(48, 48)
                         : korvilaIcon(QStringLiteral("key"), KorvilaColors::brand).pixmap(48, 48));
    heading_->setText(ready ? QStringLiteral("Kunci perangkat siap")
                            : QStringLiteral("Lindungi data usaha Anda"));
    errorBox_->setText(error_);
    errorBox_->parentWidget()->setVisible(!error_.isEmpty());
    // The bar appears only while busy before any state is known, in practice during the first
    // inspection.
    progress_->setVisible(busy_ && !state_);

    const bool codeShown = recoveryCode_.has_value();
    emptyBlock_->setVisible(state_ == EnrollmentState::empty && !codeShown);
    prepareButton_->setBusy(busy_);

    codeBlock_->setVisible(codeShown);
    // The label gets the code only while it is revealed, so a hidden code is not kept in the
    // label's text.
    codeText_->setText(codeShown && showCode_ ? *recoveryCode_ : QString());
    codeText_->setVisible(showCode_);
    codeHidden_->setVisible(!showCode_);
    toggleCode_->setText(showCode_ ? QStringLiteral("Sembunyikan kode")
                                   : QStringLiteral("Tampilkan kode pemulihan"));
    toggleCode_->setEnabled(!busy_);
    copyCode_->setEnabled(!busy_);
    printCode_->setEnabled(!busy_ && !printing_);
    {
        // The blocker stops setChecked from firing the toggled handler, which would call redraw()
        // again from inside redraw().
        const QSignalBlocker block(savedBox_);
        savedBox_->setChecked(saved_);
    }
    savedBox_->setEnabled(!busy_);
    confirmButton_->setBusy(busy_);
    // While busy the action is left as it is; with saved_ false the button gets an empty action,
    // and confirm() still checks saved_ itself.
    if (!busy_) {
        confirmButton_->setAction(saved_ ? std::function<void()>([this] { confirm(); })
                                         : std::function<void()>());
    }

    const bool recovering = state_ == EnrollmentState::recoveryRequired && !codeShown;
    recoverBlock_->setVisible(recovering);
    recoverButton_->setBusy(busy_);

    readyBlock_->setVisible(ready && !codeShown);
    openButton_->setEnabled(!busy_);
    legacyBlock_->setVisible(state_ == EnrollmentState::legacy && !codeShown);
    reloadButton_->setVisible(!busy_ && !codeShown && !ready);

    // Move the one code input into the block that shows it.
    QWidget* host = codeShown ? codeBlock_ : recovering ? recoverBlock_ : nullptr;
    if (host) {
        // The cast holds because both possible hosts were given a QVBoxLayout in the constructor.
        auto* hostLayout = static_cast<QVBoxLayout*>(host->layout());
        const int slot = codeShown ? 5 : 2;
        // The insert happens only when the block is not already in this host; insertWidget
        // reparents it, taking it out of the other block's layout.
        if (inputBlock_->parentWidget() != host) {
            hostLayout->insertWidget(slot, inputBlock_);
        }
        inputBlock_->setVisible(true);
    } else {
        inputBlock_->setVisible(false);
    }
    // The input is locked while any step runs, so the text cannot change between the moment it is
    // read and the moment the outcome is shown.
    codeInput_->setReadOnly(busy_);
    codeInput_->setEnabled(!busy_);
    Q_EMIT redrawn();
}

} // namespace korvila
