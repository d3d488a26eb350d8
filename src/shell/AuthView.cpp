#include "shell/AuthView.h"

#include "shell/DataSecurityPage.h"
#include "ui/AppBar.h"
#include "ui/AppVersionLabel.h"
#include "ui/BrandLogo.h"
#include "ui/DialogAwait.h"
#include "ui/Icons.h"
#include "ui/KorvilaTheme.h"
#include "ui/LuxuryButton.h"
#include "ui/Navigator.h"
#include "ui/SnackBar.h"

#ifdef KORVILA_HAS_WORKSPACE
#include "logbook/LogbookOutput.h"
#include "platform/FileSaveDialog.h"
#include "platform/PrintService.h"
#include "workspace/WorkspacePage.h"
#endif

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoro/QCoroTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace korvila {

namespace {

constexpr int verificationCodeLimit = 8192;
constexpr int businessNameLimit = 120;
constexpr int cardWidth = 470;
constexpr int minimumCardWidth = 300;
constexpr int cardMargin = 16;

QLabel* text(const QString& content, QWidget* parent, TextRole role = TextRole::body)
{
    auto* label = new QLabel(content, parent);
    label->setWordWrap(true);
    setTextRole(label, role);
    return label;
}

// A box in the tones of `colour` around one label that carries `key`.
QLabel* toneBox(QWidget* parent, QVBoxLayout* layout, const QColor& colour, const QString& key)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(key + QStringLiteral("-box"));
    frame->setStyleSheet(
        QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 12px; }")
            .arg(frame->objectName(), KorvilaColors::css(KorvilaColors::soft(colour)),
                 KorvilaColors::css(colour)));
    auto* label = new QLabel(frame);
    label->setObjectName(key);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(KorvilaColors::css(colour)));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* inner = new QVBoxLayout(frame);
    inner->setContentsMargins(14, 10, 14, 10);
    inner->addWidget(label);
    layout->addWidget(frame);
    frame->hide();
    return label;
}

QPushButton* textButton(const QString& label, const QString& key, QWidget* parent)
{
    auto* button = new QPushButton(label, parent);
    button->setObjectName(key);
    setButtonKind(button, ButtonKind::text);
    return button;
}

QCoro::Task<> nothing()
{
    co_return;
}

// A stand-in for the workspace when the build has none: the business name and a way back.
class WorkspacePlaceholder : public QWidget
{
public:
    WorkspacePlaceholder(LedgerSessionPtr session, const QString& name) : session_(std::move(session))
    {
        setObjectName(QStringLiteral("workspace-placeholder"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* bar = new AppBar(name, this);
        bar->showBackButton();
        connect(bar, &AppBar::backClicked, this, [this] {
            if (auto* navigator = Navigator::of(this)) {
                navigator->popUntilRemoved(this);
            }
        });
        layout->addWidget(bar);
        auto* label = text(name, this, TextRole::headlineLarge);
        label->setObjectName(QStringLiteral("workspace-business-name"));
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label, 1);
    }

private:
    LedgerSessionPtr session_;
};

} // namespace

// ---- server dialog ----

ServerDialog::ServerDialog(const QString& server, QWidget* parent)
    : KorvilaDialog(parent, QStringLiteral("Koneksi server"))
{
    setObjectName(QStringLiteral("server-dialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(12);
    layout->addWidget(text(QStringLiteral("Koneksi server"), this, TextRole::titleLarge));
    layout->addWidget(
        text(QStringLiteral("Gunakan alamat server Korvila yang diberikan untuk akun Anda."), this));
    layout->addWidget(text(QStringLiteral("Alamat server"), this, TextRole::bodySmall));
    field_ = new QLineEdit(server, this);
    field_->setObjectName(QStringLiteral("server-address"));
    field_->setAccessibleName(QStringLiteral("Alamat server"));
    field_->setPlaceholderText(QStringLiteral("https://..."));
    field_->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    field_->setMinimumWidth(360);
    layout->addWidget(field_);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Batal"), this);
    cancel->setObjectName(QStringLiteral("server-cancel"));
    setButtonKind(cancel, ButtonKind::text);
    auto* save = new QPushButton(QStringLiteral("Simpan"), this);
    save->setObjectName(QStringLiteral("server-save"));
    save->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(cancel);
    row->addWidget(save);
    layout->addLayout(row);
}

QString ServerDialog::address() const
{
    return field_->text();
}

SignOutDialog::SignOutDialog(QWidget* parent) : KorvilaDialog(parent, QStringLiteral("Keluar dari akun"))
{
    setObjectName(QStringLiteral("sign-out-dialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(12);
    layout->addWidget(text(QStringLiteral("Keluar dari akun?"), this, TextRole::titleLarge));
    auto* body = text(QStringLiteral("Semua perangkat yang masuk dengan akun ini akan dikeluarkan, termasuk "
                                     "perangkat ini. Kunci data di perangkat ini tetap tersimpan untuk login "
                                     "berikutnya."),
                      this);
    body->setObjectName(QStringLiteral("sign-out-text"));
    body->setMinimumWidth(360);
    layout->addWidget(body);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Batal"), this);
    cancel->setObjectName(QStringLiteral("sign-out-cancel"));
    setButtonKind(cancel, ButtonKind::text);
    cancel->setAutoDefault(false);
    auto* confirm = new QPushButton(QStringLiteral("Keluar"), this);
    confirm->setObjectName(QStringLiteral("sign-out-confirm"));
    setButtonIcon(confirm, QStringLiteral("logout"), KorvilaColors::surface);
    confirm->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(cancel);
    row->addWidget(confirm);
    layout->addLayout(row);
}

// ---- rules ----

QString AuthView::emailRule(const QString& value)
{
    static const QRegularExpression pattern(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"));
    return pattern.match(value.trimmed()).hasMatch() ? QString()
                                                     : QStringLiteral("Isi alamat email yang valid.");
}

QString AuthView::passwordRule(const QString& value, bool newPassword)
{
    if (value.isEmpty()) {
        return QStringLiteral("Isi password Anda.");
    }
    if (newPassword && (value.size() < 15 || value.size() > 128)) {
        return QStringLiteral("Gunakan 15–128 karakter.");
    }
    return {};
}

QString AuthView::requiredRule(const QString& value)
{
    return value.trimmed().isEmpty() ? QStringLiteral("Bagian ini perlu diisi.") : QString();
}

// ---- the view ----

AuthView::AuthView(AuthController* controller, AuthViewOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options))
{
    setObjectName(QStringLiteral("auth-view"));
    buildForm();
    setController(controller);
}

AuthView::~AuthView()
{
    disconnect(listener_);
    // The typed secrets go with the screen.
    clearSecrets();
}

void AuthView::buildForm()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll_);
    auto* content = new QWidget(scroll_);
    scroll_->setWidget(content);
    auto* centre = new QGridLayout(content);
    centre->setContentsMargins(cardMargin, 24, cardMargin, 24);
    auto* card = new QFrame(content);
    card->setObjectName(QStringLiteral("auth-card"));
    setCard(card);
    // One width on every stage (the window's width allowing), so titles and notes do not re-wrap
    // when the stage changes; resizeEvent keeps it.
    card->setFixedWidth(cardWidth);
    card->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Maximum);
    centre->addWidget(card, 0, 0, Qt::AlignCenter);
    card_ = card;

    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(28, 24, 28, 20);
    layout->setSpacing(12);

    logo_ = new BrandLogo(120, card);
    layout->addWidget(logo_, 0, Qt::AlignHCenter);
    title_ = text({}, card, TextRole::headlineLarge);
    title_->setObjectName(QStringLiteral("stage-title"));
    title_->setAlignment(Qt::AlignCenter);
    layout->addWidget(title_);
    message_ = toneBox(card, layout, KorvilaColors::danger, QStringLiteral("error-message"));
    notice_ = toneBox(card, layout, KorvilaColors::success, QStringLiteral("notice-message"));

    // ---- the forms of every stage but `account` ----
    formBlock_ = new QWidget(card);
    auto* form = new QVBoxLayout(formBlock_);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(10);
    layout->addWidget(formBlock_);

    auto row = [this, form](QWidget* field, const QString& caption, QLabel** captionOut = nullptr) {
        auto* holder = new QWidget(formBlock_);
        auto* l = new QVBoxLayout(holder);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(4);
        auto* label = text(caption, holder, TextRole::bodySmall);
        l->addWidget(label);
        field->setParent(holder);
        field->setAccessibleName(caption);
        l->addWidget(field);
        auto* error = text({}, holder, TextRole::error);
        error->setObjectName(field->objectName() + QStringLiteral("-error"));
        error->hide();
        l->addWidget(error);
        errors_.insert(field, error);
        form->addWidget(holder);
        if (captionOut) {
            *captionOut = label;
        }
        return holder;
    };

    verifyNote_ =
        text(QStringLiteral("Buka tautan di email, atau salin kode verifikasi ke kolom berikut. Kode ini "
                            "berbeda dari kode pemulihan data usaha."),
             formBlock_);
    form->addWidget(verifyNote_);
    businessNote_ =
        text(QStringLiteral("Nama ini akan tampil pada akun dan laporan usaha Anda."), formBlock_);
    form->addWidget(businessNote_);

    email_ = new QLineEdit;
    email_->setObjectName(QStringLiteral("email"));
    email_->setPlaceholderText(QStringLiteral("nama@pangkalan.id"));
    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase |
                                Qt::ImhNoPredictiveText);
    emailRow_ = row(email_, QStringLiteral("Email"));

    resetCode_ = new QLineEdit;
    resetCode_->setObjectName(QStringLiteral("reset-code"));
    resetCode_->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    resetCodeRow_ = row(resetCode_, QStringLiteral("Kode dari email"));

    password_ = new QLineEdit;
    password_->setObjectName(QStringLiteral("password"));
    password_->setEchoMode(QLineEdit::Password);
    password_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoAutoUppercase |
                                   Qt::ImhNoPredictiveText);
    togglePassword_ = password_->addAction(QIcon(), QLineEdit::TrailingPosition);
    togglePassword_->setObjectName(QStringLiteral("toggle-password"));
    connect(togglePassword_, &QAction::triggered, this, [this] { setObscured(!obscured_); });
    passwordRow_ = row(password_, QStringLiteral("Password"), &passwordLabel_);

    confirm_ = new QLineEdit;
    confirm_->setObjectName(QStringLiteral("confirm-password"));
    confirm_->setEchoMode(QLineEdit::Password);
    confirm_->setPlaceholderText(QStringLiteral("Minimal 15 karakter"));
    confirm_->setInputMethodHints(password_->inputMethodHints());
    confirmRow_ = row(confirm_, QStringLiteral("Ulangi password"));

    verifyCode_ = new QPlainTextEdit;
    verifyCode_->setObjectName(QStringLiteral("email-verification-code"));
    verifyCode_->setPlaceholderText(QStringLiteral("KVE1.…"));
    verifyCode_->setTabChangesFocus(true);
    verifyCode_->setWordWrapMode(QTextOption::WrapAnywhere);
    verifyCode_->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    verifyCode_->setFixedHeight(QFontMetrics(korvilaFont(14)).lineSpacing() * 3 + 20);
    connect(verifyCode_, &QPlainTextEdit::textChanged, this, [this] {
        // At most 8192 characters, as a single-line field's length limit would keep it.
        const QString value = verifyCode_->toPlainText();
        if (value.size() > verificationCodeLimit) {
            const QSignalBlocker block(verifyCode_);
            verifyCode_->setPlainText(value.left(verificationCodeLimit));
            verifyCode_->moveCursor(QTextCursor::End);
        }
    });
    verifyCodeRow_ = row(verifyCode_, QStringLiteral("Kode verifikasi email"));

    businessName_ = new QLineEdit;
    businessName_->setObjectName(QStringLiteral("business-name"));
    businessName_->setPlaceholderText(QStringLiteral("Nama pangkalan / usaha"));
    businessName_->setMaxLength(businessNameLimit);
    businessRow_ = row(businessName_, QStringLiteral("Nama usaha"));

    resetNote_ =
        text(QStringLiteral("Password baru tidak menghapus data usaha. Untuk membuka data di perangkat baru, "
                            "Anda tetap memerlukan perangkat tepercaya atau kode pemulihan pribadi."),
             formBlock_, TextRole::bodySmall);
    form->addWidget(resetNote_);

    signInLinks_ = new QWidget(formBlock_);
    {
        // The box on a line of its own and the two links below it: side by side the three do not
        // fit the card's width.
        auto* l = new QVBoxLayout(signInLinks_);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(2);
        remember_ = new QCheckBox(QStringLiteral("Ingat sesi di perangkat ini"), signInLinks_);
        remember_->setObjectName(QStringLiteral("remember-session"));
        remember_->setChecked(true);
        l->addWidget(remember_);
        auto* links = new QHBoxLayout;
        links->setContentsMargins(0, 0, 0, 0);
        forgotButton_ =
            textButton(QStringLiteral("Lupa password?"), QStringLiteral("go-forgot"), signInLinks_);
        verifyLink_ =
            textButton(QStringLiteral("Verifikasi email"), QStringLiteral("go-verify"), signInLinks_);
        links->addWidget(forgotButton_);
        links->addStretch();
        links->addWidget(verifyLink_);
        l->addLayout(links);
    }
    form->addWidget(signInLinks_);

    primary_ = new LuxuryButton({}, formBlock_);
    primary_->setObjectName(QStringLiteral("primary-action"));
    primary_->setAction([this] { submit(); });
    form->addWidget(primary_);

    registerRow_ = new QWidget(formBlock_);
    {
        auto* l = new QHBoxLayout(registerRow_);
        l->setContentsMargins(0, 0, 0, 0);
        l->addStretch();
        l->addWidget(text(QStringLiteral("Belum punya akun?"), registerRow_, TextRole::bodySmall));
        registerButton_ = textButton(QStringLiteral("Daftar"), QStringLiteral("go-register"), registerRow_);
        l->addWidget(registerButton_);
        l->addStretch();
    }
    form->addWidget(registerRow_);

    verifyButtons_ = new QWidget(formBlock_);
    {
        auto* l = new QVBoxLayout(verifyButtons_);
        l->setContentsMargins(0, 0, 0, 0);
        verifyButton_ = new LuxuryButton(QStringLiteral("Verifikasi email sekarang"), verifyButtons_);
        verifyButton_->setObjectName(QStringLiteral("verify-email-code"));
        verifyButton_->setAction([this] { verifyNow(); });
        l->addWidget(verifyButton_);
        verifiedButton_ = new QPushButton(QStringLiteral("Sudah verifikasi? Masuk"), verifyButtons_);
        verifiedButton_->setObjectName(QStringLiteral("verified-sign-in"));
        setButtonKind(verifiedButton_, ButtonKind::outlined);
        l->addWidget(verifiedButton_);
        resendButton_ = textButton(QStringLiteral("Kirim ulang email verifikasi"),
                                   QStringLiteral("resend-verification"), verifyButtons_);
        l->addWidget(resendButton_, 0, Qt::AlignHCenter);
    }
    form->addWidget(verifyButtons_);

    backButton_ =
        textButton(QStringLiteral("Kembali ke halaman masuk"), QStringLiteral("back-to-sign-in"), formBlock_);
    form->addWidget(backButton_, 0, Qt::AlignHCenter);
    businessSignOut_ = textButton(QStringLiteral("Keluar dari akun"), QStringLiteral("sign-out"), formBlock_);
    form->addWidget(businessSignOut_, 0, Qt::AlignHCenter);

    // ---- the account view ----
    accountBlock_ = new QWidget(card);
    {
        auto* l = new QVBoxLayout(accountBlock_);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(10);
        businessTitle_ = text({}, accountBlock_, TextRole::titleLarge);
        businessTitle_->setObjectName(QStringLiteral("account-business"));
        businessTitle_->setAlignment(Qt::AlignCenter);
        l->addWidget(businessTitle_);
        accountEmail_ = text({}, accountBlock_, TextRole::bodySmall);
        accountEmail_->setObjectName(QStringLiteral("account-email"));
        accountEmail_->setAlignment(Qt::AlignCenter);
        l->addWidget(accountEmail_);
        auto* lock = new QLabel(accountBlock_);
        lock->setPixmap(korvilaIcon(QStringLiteral("lock"), KorvilaColors::brand).pixmap(40, 40));
        lock->setAlignment(Qt::AlignCenter);
        l->addWidget(lock);
        dataHeading_ = text({}, accountBlock_, TextRole::titleLarge);
        dataHeading_->setAlignment(Qt::AlignCenter);
        l->addWidget(dataHeading_);
        dataNote_ = text({}, accountBlock_);
        dataNote_->setObjectName(QStringLiteral("account-note"));
        dataNote_->setAlignment(Qt::AlignCenter);
        l->addWidget(dataNote_);
        openOrders_ = new QPushButton(QStringLiteral("Buka pesanan"), accountBlock_);
        openOrders_->setObjectName(QStringLiteral("open-saved-orders"));
        l->addWidget(openOrders_);
        openSecurity_ = new QPushButton(QStringLiteral("Keamanan data"), accountBlock_);
        openSecurity_->setObjectName(QStringLiteral("open-data-security"));
        setButtonKind(openSecurity_, ButtonKind::outlined);
        l->addWidget(openSecurity_);
        refresh_ = new LuxuryButton(QStringLiteral("Muat ulang"), accountBlock_);
        refresh_->setObjectName(QStringLiteral("refresh-account"));
        refresh_->setAction([this] {
            if (controller_) {
                controller_->refreshAccount();
            }
        });
        l->addWidget(refresh_);
        accountSignOut_ =
            textButton(QStringLiteral("Keluar dari akun"), QStringLiteral("account-sign-out"), accountBlock_);
        l->addWidget(accountSignOut_, 0, Qt::AlignHCenter);
    }
    layout->addWidget(accountBlock_);

    layout->addWidget(new AppVersionLabel(QStringLiteral("Versi"), card));
    serverButton_ = textButton(QStringLiteral("Koneksi server"), QStringLiteral("server-settings"), card);
    setButtonIcon(serverButton_, QStringLiteral("lan"), KorvilaColors::brand);
    layout->addWidget(serverButton_, 0, Qt::AlignHCenter);

    // ---- keys and buttons ----
    connect(password_, &QLineEdit::returnPressed, this, [this] {
        if (!controller_) {
            return;
        }
        if (controller_->stage() == AuthStage::signIn) {
            submit();
        } else if (controller_->stage() == AuthStage::registerAccount ||
                   controller_->stage() == AuthStage::reset) {
            confirm_->setFocus();
        }
    });
    connect(confirm_, &QLineEdit::returnPressed, this, &AuthView::submit);
    connect(businessName_, &QLineEdit::returnPressed, this, &AuthView::submit);
    connect(forgotButton_, &QPushButton::clicked, this, [this] {
        if (controller_) {
            controller_->navigate(AuthStage::forgot);
        }
    });
    connect(verifyLink_, &QPushButton::clicked, this,
            [this] { storeEmailAndNavigate(AuthStage::verifyEmail); });
    connect(registerButton_, &QPushButton::clicked, this, [this] {
        if (controller_) {
            controller_->navigate(AuthStage::registerAccount);
        }
    });
    auto toSignIn = [this] {
        if (controller_) {
            controller_->navigate(AuthStage::signIn);
        }
    };
    connect(backButton_, &QPushButton::clicked, this, toSignIn);
    connect(verifiedButton_, &QPushButton::clicked, this, toSignIn);
    connect(resendButton_, &QPushButton::clicked, this, [this] { resendNow(); });
    auto signOut = [this] { confirmSignOut(); };
    connect(businessSignOut_, &QPushButton::clicked, this, signOut);
    connect(accountSignOut_, &QPushButton::clicked, this, signOut);
    connect(openOrders_, &QPushButton::clicked, this, [this] { openSavedOrders(true); });
    connect(openSecurity_, &QPushButton::clicked, this, [this] { openDataSecurity(); });
    connect(serverButton_, &QPushButton::clicked, this, [this] { editServer(); });
    setObscured(true);
}

void AuthView::setController(AuthController* controller)
{
    disconnect(listener_);
    controller_ = controller;
    clearSecrets();
    if (controller_) {
        listener_ = connect(controller_, &AuthController::changed, this, &AuthView::controllerChanged);
        email_->setText(controller_->email());
        previousStage_ = controller_->stage();
    }
    redraw();
}

void AuthView::clearSecrets()
{
    password_->clear();
    confirm_->clear();
    resetCode_->clear();
    verifyCode_->clear();
    setObscured(true);
}

void AuthView::setObscured(bool obscured)
{
    obscured_ = obscured;
    const auto mode = obscured ? QLineEdit::Password : QLineEdit::Normal;
    password_->setEchoMode(mode);
    confirm_->setEchoMode(mode);
    togglePassword_->setIcon(korvilaIcon(
        obscured ? QStringLiteral("visibility") : QStringLiteral("visibility_off"), KorvilaColors::mutedInk));
    togglePassword_->setToolTip(obscured ? QStringLiteral("Tampilkan password")
                                         : QStringLiteral("Sembunyikan password"));
}

void AuthView::controllerChanged()
{
    if (!controller_) {
        return;
    }
    scheduleResume();
    if (controller_->stage() != previousStage_) {
        clearSecrets();
        for (QLabel* error : std::as_const(errors_)) {
            error->clear();
            error->hide();
        }
        previousStage_ = controller_->stage();
        if (!controller_->email().isEmpty()) {
            email_->setText(controller_->email());
        }
    }
    redraw();
}

void AuthView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateLogo();
    if (!firstFrame_) {
        firstFrame_ = true;
        QTimer::singleShot(0, this, [this] { scheduleResume(); });
    }
}

void AuthView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The card's one width, narrower only when the window is.
    const int room = width() - 2 * cardMargin - scroll_->verticalScrollBar()->sizeHint().width();
    card_->setFixedWidth(std::clamp(room, minimumCardWidth, cardWidth));
    updateLogo();
    fitCardHeight();
}

void AuthView::fitCardHeight()
{
    // The scroll area sizes its content from size hints, which measure wrapped texts at another
    // width than the card's; left to that, a tall stage squeezed every text by a pixel or more.
    // The card asks for the height its contents need at its real width instead.
    QLayout* layout = card_->layout();
    layout->activate();
    const int needed = layout->hasHeightForWidth() ? layout->totalHeightForWidth(card_->width())
                                                   : layout->totalSizeHint().height();
    card_->setMinimumHeight(needed);
}

void AuthView::updateLogo()
{
    const bool signIn = !controller_ || controller_->stage() == AuthStage::signIn;
    const int windowHeight = window() ? window()->height() : height();
    logo_->setLogoHeight(signIn ? (windowHeight >= 900 ? 170 : 130) : 120);
}

void AuthView::redraw()
{
    if (!controller_) {
        return;
    }
    const AuthStage stage = controller_->stage();
    const bool busy = controller_->busy();
    using S = AuthStage;
    struct StageText
    {
        QString title;
        QString primary;
    };
    const StageText texts = [stage]() -> StageText {
        switch (stage) {
        case S::signIn:
            return {QStringLiteral("Selamat datang kembali"), QStringLiteral("Masuk")};
        case S::registerAccount:
            return {QStringLiteral("Mulai bersama Korvila"), QStringLiteral("Buat akun")};
        case S::verifyEmail:
            return {QStringLiteral("Periksa email Anda"), {}};
        case S::forgot:
            return {QStringLiteral("Lupa password?"), QStringLiteral("Kirim kode ke email")};
        case S::reset:
            return {QStringLiteral("Buat password baru"), QStringLiteral("Simpan password")};
        case S::business:
            return {QStringLiteral("Kenalkan usaha Anda"), QStringLiteral("Simpan nama usaha")};
        case S::account:
            return {QStringLiteral("Usaha Anda"), {}};
        }
        return {};
    }();
    title_->setText(texts.title);
    updateLogo();

    const auto& message = controller_->message();
    message_->setText(message.value_or(QString()));
    message_->parentWidget()->setVisible(message.has_value());
    const auto& notice = controller_->notice();
    notice_->setText(notice.value_or(QString()));
    notice_->parentWidget()->setVisible(notice.has_value());

    const bool account = stage == S::account;
    formBlock_->setVisible(!account);
    accountBlock_->setVisible(account);

    const bool newPassword = stage == S::registerAccount || stage == S::reset;
    emailRow_->setVisible(stage == S::signIn || stage == S::registerAccount || stage == S::forgot ||
                          stage == S::reset || stage == S::verifyEmail);
    resetCodeRow_->setVisible(stage == S::reset);
    passwordRow_->setVisible(stage == S::signIn || newPassword);
    passwordLabel_->setText(stage == S::reset ? QStringLiteral("Password baru") : QStringLiteral("Password"));
    password_->setAccessibleName(passwordLabel_->text());
    password_->setPlaceholderText(stage == S::signIn ? QStringLiteral("Password Anda")
                                                     : QStringLiteral("Minimal 15 karakter"));
    confirmRow_->setVisible(newPassword);
    verifyCodeRow_->setVisible(stage == S::verifyEmail);
    businessRow_->setVisible(stage == S::business);
    verifyNote_->setVisible(stage == S::verifyEmail);
    businessNote_->setVisible(stage == S::business);
    resetNote_->setVisible(stage == S::reset);
    signInLinks_->setVisible(stage == S::signIn);
    registerRow_->setVisible(stage == S::signIn);
    verifyButtons_->setVisible(stage == S::verifyEmail);
    backButton_->setVisible(stage == S::registerAccount || stage == S::forgot || stage == S::reset);
    businessSignOut_->setVisible(stage == S::business);
    primary_->setVisible(!texts.primary.isEmpty());
    primary_->setLabel(texts.primary);
    primary_->setBusy(busy);
    verifyButton_->setBusy(busy);
    serverButton_->setVisible(stage == S::signIn);

    for (QWidget* field : {static_cast<QWidget*>(email_), static_cast<QWidget*>(resetCode_),
                           static_cast<QWidget*>(password_), static_cast<QWidget*>(confirm_),
                           static_cast<QWidget*>(verifyCode_), static_cast<QWidget*>(businessName_)}) {
        field->setEnabled(!busy);
    }
    for (QAbstractButton* button :
         {static_cast<QAbstractButton*>(remember_), static_cast<QAbstractButton*>(forgotButton_),
          static_cast<QAbstractButton*>(verifyLink_), static_cast<QAbstractButton*>(registerButton_),
          static_cast<QAbstractButton*>(verifiedButton_), static_cast<QAbstractButton*>(resendButton_),
          static_cast<QAbstractButton*>(backButton_), static_cast<QAbstractButton*>(businessSignOut_),
          static_cast<QAbstractButton*>(openOrders_), static_cast<QAbstractButton*>(openSecurity_),
          static_cast<QAbstractButton*>(accountSignOut_), static_cast<QAbstractButton*>(serverButton_)}) {
        button->setEnabled(!busy);
    }
    refresh_->setBusy(busy);

    if (account) {
        const auto& profile = controller_->profile();
        const auto business = profile ? profile->business() : std::nullopt;
        const bool provisioned = business && business->vaultProvisioned();
        businessTitle_->setText(business ? business->name() : QString());
        accountEmail_->setText(profile ? profile->email() : QString());
        dataHeading_->setText(provisioned ? QStringLiteral("Data usaha Anda")
                                          : QStringLiteral("Data usaha belum tersedia"));
        if (provisioned && controller_->securityReviewRequired()) {
            dataNote_->setText(QStringLiteral(
                "Password telah direset. Periksa Keamanan data untuk membuka kembali data usaha Anda."));
        } else if (provisioned) {
            dataNote_->setText(
                QStringLiteral("Buka pesanan dengan kunci yang tersimpan di perangkat ini. Jika ini "
                               "perangkat baru, siapkan atau pulihkan melalui Keamanan data."));
        } else {
            dataNote_->setText(QStringLiteral(
                "Akun Anda sudah terhubung. Pesanan akan tampil setelah penyimpanan usaha siap."));
        }
        const bool canOpen = controller_->canOpenDataSecurity();
        openOrders_->setVisible(canOpen);
        openSecurity_->setVisible(canOpen);
    }
    fitCardHeight();
    Q_EMIT redrawn();
}

bool AuthView::validate()
{
    if (!controller_) {
        return false;
    }
    const AuthStage stage = controller_->stage();
    using S = AuthStage;
    const bool newPassword = stage == S::registerAccount || stage == S::reset;
    auto check = [this](QWidget* field, bool shown, const QString& failure) {
        QLabel* error = errors_.value(field);
        const QString shownText = shown ? failure : QString();
        error->setText(shownText);
        error->setVisible(!shownText.isEmpty());
        return shownText.isEmpty();
    };
    const bool emailShown = stage == S::signIn || stage == S::registerAccount || stage == S::forgot ||
                            stage == S::reset || stage == S::verifyEmail;
    bool ok = check(email_, emailShown, emailRule(email_->text()));
    ok &= check(resetCode_, stage == S::reset, requiredRule(resetCode_->text()));
    ok &= check(password_, stage == S::signIn || newPassword, passwordRule(password_->text(), newPassword));
    QString confirmFailure = passwordRule(confirm_->text(), true);
    if (confirmFailure.isEmpty() && confirm_->text() != password_->text()) {
        confirmFailure = QStringLiteral("Password belum sama.");
    }
    ok &= check(confirm_, newPassword, confirmFailure);
    ok &= check(verifyCode_, stage == S::verifyEmail, requiredRule(verifyCode_->toPlainText()));
    ok &= check(businessName_, stage == S::business, requiredRule(businessName_->text()));
    return ok;
}

void AuthView::submit()
{
    if (!controller_ || controller_->busy() || !validate()) {
        return;
    }
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) {
        focused->clearFocus();
    }
    switch (controller_->stage()) {
    case AuthStage::signIn:
        controller_->signIn(email_->text(), password_->text(), remember_->isChecked());
        break;
    case AuthStage::registerAccount:
        controller_->registerAccount(email_->text(), password_->text());
        break;
    case AuthStage::forgot:
        controller_->forgot(email_->text());
        break;
    case AuthStage::reset:
        controller_->reset(email_->text(), resetCode_->text(), password_->text());
        break;
    case AuthStage::business:
        controller_->setup(businessName_->text());
        break;
    case AuthStage::verifyEmail:
    case AuthStage::account:
        break;
    }
}

void AuthView::storeEmailAndNavigate(AuthStage stage)
{
    if (!controller_ || controller_->busy()) {
        return;
    }
    controller_->setEmail(email_->text().trimmed());
    controller_->navigate(stage);
}

QCoro::Task<> AuthView::verifyNow()
{
    if (!controller_ || controller_->busy() || !validate()) {
        co_return;
    }
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) {
        focused->clearFocus();
    }
    controller_->setEmail(email_->text().trimmed());
    co_await controller_->verifyCode(verifyCode_->toPlainText());
}

QCoro::Task<> AuthView::resendNow()
{
    if (!controller_ || controller_->busy()) {
        co_return;
    }
    const QString failure = emailRule(email_->text());
    QLabel* error = errors_.value(email_);
    error->setText(failure);
    error->setVisible(!failure.isEmpty());
    if (!failure.isEmpty()) {
        co_return;
    }
    controller_->setEmail(email_->text().trimmed());
    co_await controller_->resend();
}

void AuthView::scheduleResume()
{
    if (!controller_) {
        return;
    }
    if (!controller_->profile()) {
        lastResumeKey_.reset();
    }
    auto* navigator = Navigator::of(this);
    if (!navigator || !navigator->isCurrent(this)) {
        return;
    }
    if (controller_->securityReviewRequired() || !controller_->canOpenDataSecurity() || controller_->busy() ||
        opening_) {
        return;
    }
    const QString key = controller_->server() + QLatin1Char('|') + controller_->profile()->business()->id();
    if (lastResumeKey_ == key) {
        return;
    }
    lastResumeKey_ = key;
    QTimer::singleShot(0, this, [this] {
        if (controller_ && controller_->canOpenDataSecurity() && !controller_->busy()) {
            openSavedOrders(false);
        }
    });
}

QWidget* AuthView::workspacePage(const LedgerSessionPtr& session)
{
    if (options_.workspace) {
        return options_.workspace(session);
    }
#ifdef KORVILA_HAS_WORKSPACE
    WorkspaceOptions workspace;
    workspace.store = options_.store;
    // Saving and printing the logbook go through the system dialogs, modal to this window.
    QWidget* window = this->window();
    workspace.logbookOutput = std::make_shared<NativeLogbookOutput>(
        std::make_shared<NativeFileSaveDialog>(window), std::make_shared<NativePrintService>(window));
    return new WorkspacePage(session, std::move(workspace));
#else
    const auto& profile = controller_ ? controller_->profile() : nullptr;
    const QString name =
        profile && profile->business() ? profile->business()->name() : QStringLiteral("Korvila");
    return new WorkspacePlaceholder(session, name);
#endif
}

QCoro::Task<> AuthView::openSavedOrders(bool setup)
{
    if (opening_ || !controller_ || !controller_->canOpenDataSecurity()) {
        co_return;
    }
    if (controller_->securityReviewRequired()) {
        co_await openDataSecurity();
        co_return;
    }
    QPointer<AuthView> self(this);
    QPointer<AuthController> controller = controller_;
    opening_ = true;
    const LedgerSessionPtr session = co_await controller->resumeWorkspace();
    if (!self) {
        if (controller) {
            controller->closeSecurity();
        }
        co_return;
    }
    if (!session) {
        opening_ = false;
        if (setup && controller && controller->canOpenDataSecurity()) {
            co_await openDataSecurity();
        }
        co_return;
    }
    auto* navigator = Navigator::of(this);
    if (navigator) {
        co_await navigator->pushAndWait(workspacePage(session));
    }
    if (controller) {
        controller->closeSecurity();
    }
    if (self) {
        opening_ = false;
    }
}

QCoro::Task<> AuthView::openDataSecurity()
{
    if (!controller_) {
        co_return;
    }
    QPointer<AuthView> self(this);
    QPointer<AuthController> controller = controller_;
    const DeviceEnrollmentPtr enrollment = co_await controller->openSecurity();
    if (!enrollment || !self || !controller) {
        co_return;
    }
    auto* navigator = Navigator::of(this);
    if (!navigator) {
        controller->closeSecurity();
        co_return;
    }
    auto lost = [controller] {
        if (controller) {
            controller->securitySessionLost();
        }
    };
    auto open = [self](SecretBytes key) -> QCoro::Task<> {
        return self ? self->openFromSecurity(std::move(key)) : nothing();
    };
    auto* page = new DataSecurityPage(enrollment, lost, open);
    const auto& profile = controller->profile();
    if (profile && profile->business()) {
        page->setBusinessName(profile->business()->name());
    }
    if (options_.printer) {
        page->setPrintService(options_.printer);
    }
    co_await navigator->pushAndWait(page);
    if (controller) {
        controller->closeSecurity();
    }
}

QCoro::Task<> AuthView::openFromSecurity(SecretBytes key)
{
    QPointer<AuthView> self(this);
    QPointer<AuthController> controller = controller_;
    if (!controller) {
        co_return;
    }
    bool stored = true;
    try {
        co_await controller->completeSecurityReview();
    } catch (...) {
        stored = false;
    }
    if (!stored) {
        if (self) {
            showNotice(this, QStringLiteral("Penyimpanan aman belum dapat diperbarui. Coba lagi."));
        }
        co_return;
    }
    if (!controller) {
        co_return;
    }
    const LedgerSessionPtr session = co_await controller->openWorkspace(std::move(key));
    if (!session || !self) {
        co_return;
    }
    if (auto* navigator = Navigator::of(this)) {
        co_await navigator->pushAndWait(workspacePage(session));
    }
    if (controller) {
        controller->closeWorkspace();
    }
}

QCoro::Task<> AuthView::editServer()
{
    if (!controller_ || controller_->busy()) {
        co_return;
    }
    QPointer<AuthView> self(this);
    QPointer<ServerDialog> dialog = new ServerDialog(controller_->server(), this);
    const int result = co_await awaitDialog(dialog);
    std::optional<QString> address;
    if (dialog) {
        if (result == QDialog::Accepted) {
            address = dialog->address();
        }
        delete dialog.data();
    }
    // Let the dialog's closing finish before the screen changes under it.
    QTimer pause;
    pause.setSingleShot(true);
    pause.start(options_.serverDialogDelay);
    co_await pause;
    if (address && self && self->controller_) {
        co_await self->controller_->changeServer(*address);
    }
}

QCoro::Task<> AuthView::confirmSignOut()
{
    if (!controller_ || controller_->busy()) {
        co_return;
    }
    QPointer<AuthView> self(this);
    QPointer<SignOutDialog> dialog = new SignOutDialog(this);
    auto answering = awaitDialog(dialog);
    const int result = co_await std::move(answering);
    delete dialog.data();
    if (result == QDialog::Accepted && self && self->controller_) {
        co_await self->controller_->signOut();
    }
}

} // namespace korvila
