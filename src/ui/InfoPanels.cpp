/*
 * Implements the two settings panels that open outside links. SupportPanel offers WhatsApp and
 * email help buttons, each followed by a selectable contact line with a copy button.
 * AboutKorvilaPanel offers a website button, the website host and a version label. Both open links
 * through the injected launcher by way of launch(), and an opening_ flag allows one opening at a
 * time, with the buttons disabled meanwhile. On failure they show an error label that starts
 * hidden, and they emit openingFinished when an opening ends, unless the panel was destroyed
 * during the wait.
 */
#include "ui/AboutKorvilaPanel.h"
#include "ui/Icons.h"
#include "ui/KorvilaTheme.h"
#include "ui/SnackBar.h"
#include "ui/SupportPanel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvila {

namespace {

// Each file defines its own logUi inside an unnamed namespace, so the same category in several
// files does not clash when linking.
Q_LOGGING_CATEGORY(logUi, "korvila.ui")

QLabel* heading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(korvilaFont(22, QFont::Bold));
    label->setWordWrap(true);
    return label;
}

QLabel* selectable(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setWordWrap(true);
    return label;
}

// Error labels start hidden; they appear only once text is set and the label is shown.
QLabel* errorLabel(const QString& key, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(key);
    label->setWordWrap(true);
    setTextRole(label, TextRole::error);
    label->hide();
    return label;
}

// Runs the launcher; a failure to open, thrown or reported, is false.
QCoro::Task<bool> launch(LinkLauncher launcher, QUrl url)
{
    // launcher and url are parameters taken by value, so they live in the coroutine frame during
    // the wait. The call sits inside the try, so a throw at call time and a failed task both
    // become false.
    try {
        auto opening = launcher(url);
        const bool opened = co_await std::move(opening);
        co_return opened;
    } catch (...) {
        // The link simply did not open; the panel shows its own notice for that.
        qCWarning(logUi) << "link launcher failed";
        co_return false;
    }
}

} // namespace

SupportPanel::SupportPanel(SupportContacts contacts, LinkLauncher launcher, QWidget* parent)
    : QWidget(parent), contacts_(std::move(contacts)), launcher_(std::move(launcher)),
      whatsappButton_(new QPushButton(QStringLiteral("Bantuan WhatsApp"), this)),
      emailButton_(new QPushButton(QStringLiteral("Bantuan Email"), this)),
      error_(errorLabel(QStringLiteral("support-error"), this))
{
    setObjectName(QStringLiteral("support-panel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(heading(QStringLiteral("Bantuan Korvila"), this));
    auto* intro = new QLabel(
        QStringLiteral("Ada kendala atau pertanyaan? Hubungi tim bantuan melalui pilihan berikut."), this);
    intro->setWordWrap(true);
    column->addWidget(intro);

    whatsappButton_->setObjectName(QStringLiteral("support-whatsapp"));
    setButtonKind(whatsappButton_, ButtonKind::tonal);
    setButtonIcon(whatsappButton_, QStringLiteral("chat"), KorvilaColors::brandDark);
    column->addWidget(whatsappButton_);
    // The URI is read from contacts_ at click time. The task returned by openContact is dropped
    // here, and its own guard stops overlapping openings.
    connect(whatsappButton_, &QPushButton::clicked, this, [this] { openContact(contacts_.whatsappUri()); });

    // The by-reference capture is used only while the constructor runs. Each copy button's lambda
    // captures the text by value, so it stays valid after this scope ends.
    const auto contactRow = [&](const QString& text, const QString& toolTip, const QString& key) {
        auto* row = new QHBoxLayout;
        auto* label = selectable(text, this);
        label->setObjectName(key + QStringLiteral("-text"));
        row->addWidget(label, 1);
        auto* copy = new QToolButton(this);
        copy->setObjectName(key + QStringLiteral("-copy"));
        copy->setProperty("kind", QStringLiteral("icon"));
        copy->setIcon(korvilaIcon(QStringLiteral("content_copy"), KorvilaColors::brand));
        copy->setToolTip(toolTip);
        copy->setAccessibleName(toolTip);
        row->addWidget(copy);
        connect(copy, &QToolButton::clicked, this, [this, text] { copyContact(text); });
        column->addLayout(row);
    };
    contactRow(contacts_.displayedWhatsapp(), QStringLiteral("Salin nomor bantuan"),
               QStringLiteral("support-number"));

    emailButton_->setObjectName(QStringLiteral("support-email"));
    setButtonKind(emailButton_, ButtonKind::outlined);
    setButtonIcon(emailButton_, QStringLiteral("mail"), KorvilaColors::brand);
    column->addWidget(emailButton_);
    connect(emailButton_, &QPushButton::clicked, this, [this] { openContact(contacts_.emailUri()); });
    contactRow(contacts_.email, QStringLiteral("Salin email bantuan"), QStringLiteral("support-address"));

    column->addWidget(error_);
}

QString SupportPanel::errorText() const
{
    // A hidden label reads as no error, even if it still holds older text.
    return error_->isHidden() ? QString() : error_->text();
}

void SupportPanel::setError(const QString& text)
{
    error_->setText(text);
    // Empty text hides the label; openContact uses this to clear a previous error.
    error_->setVisible(!text.isEmpty());
}

void SupportPanel::refresh()
{
    whatsappButton_->setEnabled(!opening_);
    emailButton_->setEnabled(!opening_);
}

QCoro::Task<> SupportPanel::openContact(QUrl url)
{
    // A second request while one is in flight returns at once. The buttons are disabled as well,
    // but this check also covers direct calls.
    if (opening_) {
        co_return;
    }
    // If the panel is deleted while the launcher waits, nothing more is touched, and
    // openingFinished is not emitted.
    QPointer<SupportPanel> self(this);
    opening_ = true;
    // The previous error is cleared before the attempt, so a success leaves no stale notice
    // behind.
    setError({});
    refresh();
    const bool opened = co_await launch(launcher_, url);
    if (!self) {
        co_return;
    }
    if (!opened) {
        setError(QStringLiteral(
            "Aplikasi tujuan belum dapat dibuka. Salin kontak dan gunakan aplikasi pilihan Anda."));
    }
    opening_ = false;
    refresh();
    Q_EMIT openingFinished();
}

void SupportPanel::copyContact(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard) {
        clipboard->setText(text);
    }
    // The clipboard reports no failure; reading it back is the check.
    if (!clipboard || clipboard->text() != text) {
        setError(QStringLiteral("Kontak belum dapat disalin."));
        return;
    }
    // Success goes through showNotice and leaves the error label as it was.
    showNotice(this, QStringLiteral("Kontak bantuan disalin"));
}

AboutKorvilaPanel::AboutKorvilaPanel(LinkLauncher launcher, QWidget* parent, PackageInfoReader reader)
    : QWidget(parent), launcher_(std::move(launcher)),
      websiteButton_(new QPushButton(QStringLiteral("Buka website Korvila"), this)),
      error_(errorLabel(QStringLiteral("korvila-website-error"), this))
{
    setObjectName(QStringLiteral("about-korvila"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(heading(QStringLiteral("Tentang Korvila"), this));
    auto* intro = new QLabel(
        QStringLiteral("Info Korvila dan unduhan aplikasi untuk komputer tersedia di website kami."), this);
    intro->setWordWrap(true);
    column->addWidget(intro);

    websiteButton_->setObjectName(QStringLiteral("korvila-website"));
    setButtonKind(websiteButton_, ButtonKind::outlined);
    setButtonIcon(websiteButton_, QStringLiteral("language"), KorvilaColors::brand);
    column->addWidget(websiteButton_);
    // The task from openWebsite is dropped here; the opening_ guard inside it prevents overlapping
    // runs.
    connect(websiteButton_, &QPushButton::clicked, this, [this] { openWebsite(); });

    auto* host = selectable(websiteHost(), this);
    host->setObjectName(QStringLiteral("korvila-website-host"));
    host->setAlignment(Qt::AlignCenter);
    column->addWidget(host);
    column->addWidget(error_);
    // The reader is handed on to the version label, which starts reading as soon as it is built.
    column->addWidget(new AppVersionLabel(QStringLiteral("Versi aplikasi"), this, std::move(reader)));
}

QCoro::Task<> AboutKorvilaPanel::openWebsite()
{
    if (opening_) {
        co_return;
    }
    QPointer<AboutKorvilaPanel> self(this);
    opening_ = true;
    // This panel does not clear its error before the attempt; a success hides it after the wait
    // instead.
    websiteButton_->setEnabled(false);
    const bool opened = co_await launch(launcher_, websiteUri());
    if (!self) {
        co_return;
    }
    if (opened) {
        error_->hide();
    } else {
        // The notice names the host so the user can type it into a browser by hand.
        error_->setText(QStringLiteral("Browser belum bisa dibuka. Buka ") + websiteHost() +
                        QStringLiteral(" melalui browser Anda."));
        error_->show();
    }
    opening_ = false;
    websiteButton_->setEnabled(true);
    Q_EMIT openingFinished();
}

} // namespace korvila
