/*
 * Builds the sign-in card once with every field, note and button of all stages. On each controller
 * change it redraws by showing and enabling only what the stage's AuthStageForm row asks for.
 * Typed input is gathered into an AuthInput, checked with validateForm and sent through the row's
 * send function. Stage links and resends go to the controller, while workspace, security, server
 * and sign-out actions go to the AuthNavigation child. Passwords and codes are cleared when the
 * controller or the stage changes and when the view is destroyed. A fixed card width and a
 * computed minimum height keep wrapped texts steady inside the scroll area.
 */
#include "shell/AuthView.h"

#include "shell/AccountOverview.h"
#include "ui/AppVersionLabel.h"
#include "ui/BrandLogo.h"
#include "ui/Icons.h"
#include "ui/KorvilaTheme.h"
#include "ui/LuxuryButton.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace korvila {

namespace {

// The verification code box is a plain text edit without a length limit of its own; the
// textChanged handler cuts its text to this.
constexpr int verificationCodeLimit = 8192;
// The business name field's maximum length.
constexpr int businessNameLimit = 120;
// The card's width, shrinking with the window down to minimumCardWidth.
constexpr int cardWidth = 470;
constexpr int minimumCardWidth = 300;
// Used both as the layout's side margins and in resizeEvent's width arithmetic, so the two stay in
// step.
constexpr int cardMargin = 16;

// A box in the tones of `colour` around one label that carries `key`.
QLabel* toneBox(QWidget* parent, QVBoxLayout* layout, const QColor& colour, const QString& key)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(key + QStringLiteral("-box"));
    // The selector names this frame by its object name, so the background and border do not
    // cascade into the label inside.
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
    // Hidden until redraw shows it: redraw toggles the label's parent widget, which is this frame.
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

} // namespace

AuthView::AuthView(AuthController* controller, AuthViewOptions options, QWidget* parent)
    : QWidget(parent), navigation_(new AuthNavigation(this, std::move(options)))
{
    setObjectName(QStringLiteral("auth-view"));
    // The widgets must exist before setController, which fills and redraws them.
    buildForm();
    setController(controller);
}

AuthView::~AuthView()
{
    // Cut first, so no changed signal reaches the view while it is torn down.
    disconnect(listener_);
    // The typed secrets go with the screen.
    clearSecrets();
}

// ---- building ----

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
    // Fixed horizontally; vertically it takes the minimum height fitCardHeight sets.
    card->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Maximum);
    centre->addWidget(card, 0, 0, Qt::AlignCenter);
    card_ = card;

    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(28, 24, 28, 20);
    layout->setSpacing(12);

    // Starts at 120; updateLogo sets the height for the stage and window.
    logo_ = new BrandLogo(120, card);
    layout->addWidget(logo_, 0, Qt::AlignHCenter);
    title_ = roleText({}, card, TextRole::headlineLarge);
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

    // Puts a caption, the input and a hidden error label into one holder and records the three
    // under the field. The error's object name is the input's name plus "-error", so each input is
    // named before this is called. The caption is returned so the password's caption can change
    // per stage.
    auto row = [this, form](AuthField which, QWidget* input, const QString& caption) {
        auto* holder = new QWidget(formBlock_);
        auto* l = new QVBoxLayout(holder);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(4);
        auto* label = roleText(caption, holder, TextRole::bodySmall);
        l->addWidget(label);
        input->setParent(holder);
        input->setAccessibleName(caption);
        l->addWidget(input);
        auto* error = roleText({}, holder, TextRole::error);
        error->setObjectName(input->objectName() + QStringLiteral("-error"));
        error->hide();
        l->addWidget(error);
        form->addWidget(holder);
        field(which) = {holder, input, error};
        return label;
    };

    verifyNote_ =
        roleText(QStringLiteral("Buka tautan di email, atau salin kode verifikasi ke kolom berikut. Kode ini "
                                "berbeda dari kode pemulihan data usaha."),
                 formBlock_);
    form->addWidget(verifyNote_);
    businessNote_ =
        roleText(QStringLiteral("Nama ini akan tampil pada akun dan laporan usaha Anda."), formBlock_);
    form->addWidget(businessNote_);

    // Created without a parent; row reparents it into its holder.
    email_ = new QLineEdit;
    email_->setObjectName(QStringLiteral("email"));
    email_->setPlaceholderText(QStringLiteral("nama@pangkalan.id"));
    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase |
                                Qt::ImhNoPredictiveText);
    row(AuthField::email, email_, QStringLiteral("Email"));

    resetCode_ = new QLineEdit;
    resetCode_->setObjectName(QStringLiteral("reset-code"));
    resetCode_->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    row(AuthField::resetCode, resetCode_, QStringLiteral("Kode dari email"));

    password_ = new QLineEdit;
    password_->setObjectName(QStringLiteral("password"));
    password_->setEchoMode(QLineEdit::Password);
    password_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoAutoUppercase |
                                   Qt::ImhNoPredictiveText);
    // The show and hide toggle inside the password field; its icon and tooltip come from
    // setObscured.
    togglePassword_ = password_->addAction(QIcon(), QLineEdit::TrailingPosition);
    togglePassword_->setObjectName(QStringLiteral("toggle-password"));
    connect(togglePassword_, &QAction::triggered, this, [this] { setObscured(!obscured_); });
    passwordLabel_ = row(AuthField::password, password_, QStringLiteral("Password"));

    confirm_ = new QLineEdit;
    confirm_->setObjectName(QStringLiteral("confirm-password"));
    confirm_->setEchoMode(QLineEdit::Password);
    confirm_->setPlaceholderText(QStringLiteral("Minimal 15 karakter"));
    // The repeat gets the password's input hints, hidden and sensitive text included.
    confirm_->setInputMethodHints(password_->inputMethodHints());
    row(AuthField::confirmPassword, confirm_, QStringLiteral("Ulangi password"));

    verifyCode_ = new QPlainTextEdit;
    verifyCode_->setObjectName(QStringLiteral("email-verification-code"));
    verifyCode_->setPlaceholderText(QStringLiteral("KVE1.…"));
    // Tab moves focus instead of typing a tab into the code.
    verifyCode_->setTabChangesFocus(true);
    verifyCode_->setWordWrapMode(QTextOption::WrapAnywhere);
    verifyCode_->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    // Three lines of the 14-point font plus 20 pixels of padding.
    verifyCode_->setFixedHeight(QFontMetrics(korvilaFont(14)).lineSpacing() * 3 + 20);
    connect(verifyCode_, &QPlainTextEdit::textChanged, this, [this] {
        // At most 8192 characters, as a single-line field's length limit would keep it.
        const QString value = verifyCode_->toPlainText();
        if (value.size() > verificationCodeLimit) {
            // The blocker stops the shortened text from re-entering this handler; the cursor then
            // goes back to the end.
            const QSignalBlocker block(verifyCode_);
            verifyCode_->setPlainText(value.left(verificationCodeLimit));
            verifyCode_->moveCursor(QTextCursor::End);
        }
    });
    row(AuthField::verificationCode, verifyCode_, QStringLiteral("Kode verifikasi email"));

    businessName_ = new QLineEdit;
    businessName_->setObjectName(QStringLiteral("business-name"));
    businessName_->setPlaceholderText(QStringLiteral("Nama pangkalan / usaha"));
    businessName_->setMaxLength(businessNameLimit);
    row(AuthField::businessName, businessName_, QStringLiteral("Nama usaha"));

    resetNote_ = roleText(
        QStringLiteral("Password baru tidak menghapus data usaha. Untuk membuka data di perangkat baru, "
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
    // The primary button and the verification button both lead to submit.
    primary_->setAction([this] { submit(); });
    form->addWidget(primary_);

    registerRow_ = new QWidget(formBlock_);
    {
        auto* l = new QHBoxLayout(registerRow_);
        l->setContentsMargins(0, 0, 0, 0);
        l->addStretch();
        l->addWidget(roleText(QStringLiteral("Belum punya akun?"), registerRow_, TextRole::bodySmall));
        registerButton_ = textButton(QStringLiteral("Daftar"), QStringLiteral("go-register"), registerRow_);
        l->addWidget(registerButton_);
        l->addStretch();
    }
    form->addWidget(registerRow_);

    verifyButtons_ = new QWidget(formBlock_);
    {
        auto* l = new QVBoxLayout(verifyButtons_);
        l->setContentsMargins(0, 0, 0, 0);
        // The verification stage's own submit button.
        verifyButton_ = new LuxuryButton(QStringLiteral("Verifikasi email sekarang"), verifyButtons_);
        verifyButton_->setObjectName(QStringLiteral("verify-email-code"));
        verifyButton_->setAction([this] { submit(); });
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

    account_ = new AccountOverview(card);
    layout->addWidget(account_);

    layout->addWidget(new AppVersionLabel(QStringLiteral("Versi"), card));
    serverButton_ = textButton(QStringLiteral("Koneksi server"), QStringLiteral("server-settings"), card);
    setButtonIcon(serverButton_, QStringLiteral("lan"), KorvilaColors::brand);
    layout->addWidget(serverButton_, 0, Qt::AlignHCenter);

    connectControls();
    // Starts hidden, and sets the toggle's first icon now that the action exists.
    setObscured(true);
}

void AuthView::connectControls()
{
    // Enter in the password: the next field where the password is typed twice, else the form.
    connect(password_, &QLineEdit::returnPressed, this, [this] {
        if (!controller_) {
            return;
        }
        const AuthStageForm& form = authStageForm(controller_->stage());
        // E.g. on registerAccount the repeat field takes focus; on signIn the form is sent; a
        // stage without a password does nothing.
        if (form.newPassword) {
            confirm_->setFocus();
        } else if (form.password) {
            submit();
        }
    });
    connect(confirm_, &QLineEdit::returnPressed, this, &AuthView::submit);
    connect(businessName_, &QLineEdit::returnPressed, this, &AuthView::submit);
    connect(forgotButton_, &QPushButton::clicked, this, [this] { navigateTo(AuthStage::forgot); });
    // The typed email is handed over first, so the verification stage starts with it.
    connect(verifyLink_, &QPushButton::clicked, this,
            [this] { storeEmailAndNavigate(AuthStage::verifyEmail); });
    connect(registerButton_, &QPushButton::clicked, this, [this] { navigateTo(AuthStage::registerAccount); });
    connect(backButton_, &QPushButton::clicked, this, [this] { navigateTo(AuthStage::signIn); });
    connect(verifiedButton_, &QPushButton::clicked, this, [this] { navigateTo(AuthStage::signIn); });
    connect(resendButton_, &QPushButton::clicked, this, [this] { resend(); });
    // The navigation's tasks are started and not awaited; each runs on by itself.
    connect(businessSignOut_, &QPushButton::clicked, this, [this] { navigation_->confirmSignOut(); });
    connect(serverButton_, &QPushButton::clicked, this, [this] { navigation_->editServer(); });
    connect(account_, &AccountOverview::signOutClicked, this, [this] { navigation_->confirmSignOut(); });
    connect(account_, &AccountOverview::openOrdersClicked, this,
            [this] { navigation_->openSavedOrders(true); });
    connect(account_, &AccountOverview::openSecurityClicked, this,
            [this] { navigation_->openDataSecurity(); });
    connect(account_, &AccountOverview::refreshClicked, this, [this] {
        if (controller_) {
            controller_->refreshAccount();
        }
    });
}

// ---- state ----

void AuthView::setController(AuthController* controller)
{
    // Drops the old controller's listener, so only the new controller drives the view.
    disconnect(listener_);
    controller_ = controller;
    navigation_->setController(controller);
    // Secrets typed for another controller are not carried over.
    clearSecrets();
    if (controller_) {
        listener_ = connect(controller_, &AuthController::changed, this, &AuthView::controllerChanged);
        email_->setText(controller_->email());
        // Recorded so the next changed signal is not taken for a stage change.
        previousStage_ = controller_->stage();
    }
    // With a null controller redraw returns early and the card keeps its last look.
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
    // The password and its repeat always share one echo mode.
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
    // Called on every change; scheduleResume filters out repeats and wrong conditions itself.
    navigation_->scheduleResume();
    // Only a new stage clears secrets and every error label. The email is taken from the
    // controller only when it holds one, else the typed email stays.
    if (controller_->stage() != previousStage_) {
        clearSecrets();
        for (const AuthField which : allAuthFields) {
            showError(which, {});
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
    // Only the first show schedules a resume, deferred to the next turn through the navigation.
    if (!firstFrame_) {
        firstFrame_ = true;
        QTimer::singleShot(0, navigation_, &AuthNavigation::scheduleResume);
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
    // Activated so visibility changes are laid out before the height is measured.
    layout->activate();
    // With wrapped labels the layout answers height for width, measured at the card's real width;
    // otherwise its size hint is used.
    const int needed = layout->hasHeightForWidth() ? layout->totalHeightForWidth(card_->width())
                                                   : layout->totalSizeHint().height();
    card_->setMinimumHeight(needed);
}

void AuthView::updateLogo()
{
    // The large logo shows without a controller and on rows with signInLinks, which in the table
    // is only signIn.
    const bool large = !controller_ || authStageForm(controller_->stage()).signInLinks;
    const int windowHeight = window() ? window()->height() : height();
    // E.g. a 900-pixel window gets 170 on signIn, an 800-pixel one gets 130, and every other stage
    // gets 120.
    logo_->setLogoHeight(large ? (windowHeight >= 900 ? 170 : 130) : 120);
}

// ---- drawing ----

void AuthView::redraw()
{
    if (!controller_) {
        return;
    }
    const AuthStageForm& form = authStageForm(controller_->stage());
    const bool busy = controller_->busy();
    title_->setText(form.title);
    updateLogo();

    const auto& message = controller_->message();
    message_->setText(message.value_or(QString()));
    // The tone box frame is toggled, not just the label, so an absent message leaves no empty box.
    message_->parentWidget()->setVisible(message.has_value());
    const auto& notice = controller_->notice();
    notice_->setText(notice.value_or(QString()));
    notice_->parentWidget()->setVisible(notice.has_value());

    formBlock_->setVisible(!form.account);
    account_->setVisible(form.account);
    for (const AuthField which : allAuthFields) {
        // Rows follow the stage's fields; every input, shown or not, is disabled while the
        // controller is busy.
        field(which).row->setVisible(form.shows(which));
        field(which).input->setEnabled(!busy);
    }
    passwordLabel_->setText(form.passwordCaption);
    password_->setAccessibleName(form.passwordCaption);
    password_->setPlaceholderText(form.passwordPlaceholder);
    verifyNote_->setVisible(form.verifyNote);
    businessNote_->setVisible(form.businessNote);
    resetNote_->setVisible(form.resetNote);
    signInLinks_->setVisible(form.signInLinks);
    // The register row and the server button follow the sign-in links.
    registerRow_->setVisible(form.signInLinks);
    serverButton_->setVisible(form.signInLinks);
    verifyButtons_->setVisible(form.verifyButtons);
    backButton_->setVisible(form.backToSignIn);
    businessSignOut_->setVisible(form.signOut);
    // Hidden on rows without a primary label, such as verifyEmail and account.
    primary_->setVisible(!form.primary.isEmpty());
    primary_->setLabel(form.primary);
    primary_->setBusy(busy);
    verifyButton_->setBusy(busy);
    account_->setBusy(busy);
    // Every link and secondary button is disabled while busy, so nothing else starts during a
    // request.
    for (QAbstractButton* button :
         {static_cast<QAbstractButton*>(remember_), static_cast<QAbstractButton*>(forgotButton_),
          static_cast<QAbstractButton*>(verifyLink_), static_cast<QAbstractButton*>(registerButton_),
          static_cast<QAbstractButton*>(verifiedButton_), static_cast<QAbstractButton*>(resendButton_),
          static_cast<QAbstractButton*>(backButton_), static_cast<QAbstractButton*>(businessSignOut_),
          static_cast<QAbstractButton*>(serverButton_)}) {
        button->setEnabled(!busy);
    }
    if (form.account) {
        // The account overview is filled only on the account stage.
        account_->showAccount(*controller_);
    }
    // Visibility changes alter the needed height, so the card is refitted.
    fitCardHeight();
    Q_EMIT redrawn();
}

// ---- input ----

AuthInput AuthView::input() const
{
    AuthInput in;
    in.email = email_->text();
    in.resetCode = resetCode_->text();
    in.password = password_->text();
    in.confirmPassword = confirm_->text();
    // The code box is a plain text edit, so its text comes from toPlainText.
    in.verificationCode = verifyCode_->toPlainText();
    in.businessName = businessName_->text();
    in.remember = remember_->isChecked();
    return in;
}

void AuthView::showError(AuthField which, const QString& failure)
{
    QLabel* error = field(which).error;
    error->setText(failure);
    error->setVisible(!failure.isEmpty());
}

bool AuthView::validate()
{
    if (!controller_) {
        return false;
    }
    // Every field's error is set: a hidden field's absent entry gives empty text, which clears a
    // stale message.
    const auto failures = validateForm(authStageForm(controller_->stage()), input());
    bool ok = true;
    for (const AuthField which : allAuthFields) {
        const auto found = failures.find(which);
        const QString failure = found == failures.end() ? QString() : found->second;
        showError(which, failure);
        // Any shown field that fails makes the whole form fail.
        ok &= failure.isEmpty();
    }
    return ok;
}

void AuthView::submit()
{
    // Busy and failed checks stop the send; validate has already shown the errors.
    if (!controller_ || controller_->busy() || !validate()) {
        return;
    }
    const AuthStageForm& form = authStageForm(controller_->stage());
    // Rows without a send function, such as account, send nothing.
    if (!form.send) {
        return;
    }
    // Only focus inside this view is dropped before sending.
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) {
        focused->clearFocus();
    }
    // The row's task is started with the current input and not awaited.
    form.send(*controller_, input());
}

void AuthView::navigateTo(AuthStage stage)
{
    if (controller_) {
        controller_->navigate(stage);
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

void AuthView::resend()
{
    if (!controller_ || controller_->busy()) {
        return;
    }
    // Only the email is checked before a resend; the other fields keep their error labels.
    const QString failure = emailRule(email_->text());
    showError(AuthField::email, failure);
    if (!failure.isEmpty()) {
        return;
    }
    // The trimmed email is stored before resending.
    controller_->setEmail(email_->text().trimmed());
    controller_->resend();
}

} // namespace korvila
