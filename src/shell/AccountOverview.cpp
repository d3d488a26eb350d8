/*
 * Builds the account stage as one centred column of labels and buttons and fills it from an
 * AuthController each time showAccount runs. Its four buttons only emit the widget's signals and
 * act on nothing themselves. The labels start empty, so nothing readable shows until showAccount
 * has run once. setBusy disables the three plain buttons and passes the busy state to the refresh
 * button.
 */
#include "shell/AccountOverview.h"

#include "shell/AuthController.h"
#include "ui/Icons.h"
#include "ui/KorvilaTheme.h"
#include "ui/LuxuryButton.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvila {

AccountOverview::AccountOverview(QWidget* parent) : QWidget(parent)
{
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(10);
    // Each label is created with empty text and keeps it until showAccount sets it.
    businessTitle_ = roleText({}, this, TextRole::titleLarge);
    businessTitle_->setObjectName(QStringLiteral("account-business"));
    businessTitle_->setAlignment(Qt::AlignCenter);
    l->addWidget(businessTitle_);
    accountEmail_ = roleText({}, this, TextRole::bodySmall);
    accountEmail_->setObjectName(QStringLiteral("account-email"));
    accountEmail_->setAlignment(Qt::AlignCenter);
    l->addWidget(accountEmail_);
    auto* lock = new QLabel(this);
    lock->setPixmap(korvilaIcon(QStringLiteral("lock"), KorvilaColors::brand).pixmap(40, 40));
    lock->setAlignment(Qt::AlignCenter);
    l->addWidget(lock);
    dataHeading_ = roleText({}, this, TextRole::titleLarge);
    dataHeading_->setAlignment(Qt::AlignCenter);
    l->addWidget(dataHeading_);
    dataNote_ = roleText({}, this);
    dataNote_->setObjectName(QStringLiteral("account-note"));
    dataNote_->setAlignment(Qt::AlignCenter);
    l->addWidget(dataNote_);
    openOrders_ = new QPushButton(QStringLiteral("Buka pesanan"), this);
    openOrders_->setObjectName(QStringLiteral("open-saved-orders"));
    l->addWidget(openOrders_);
    openSecurity_ = new QPushButton(QStringLiteral("Keamanan data"), this);
    openSecurity_->setObjectName(QStringLiteral("open-data-security"));
    setButtonKind(openSecurity_, ButtonKind::outlined);
    l->addWidget(openSecurity_);
    refresh_ = new LuxuryButton(QStringLiteral("Muat ulang"), this);
    refresh_->setObjectName(QStringLiteral("refresh-account"));
    // Refresh is a LuxuryButton, so it is wired through setAction instead of a clicked connection,
    // and that action emits refreshClicked.
    refresh_->setAction([this] { Q_EMIT refreshClicked(); });
    l->addWidget(refresh_);
    signOut_ = new QPushButton(QStringLiteral("Keluar dari akun"), this);
    signOut_->setObjectName(QStringLiteral("account-sign-out"));
    setButtonKind(signOut_, ButtonKind::text);
    // Only the sign-out button is added with an alignment, which keeps it at its own width and
    // centred.
    l->addWidget(signOut_, 0, Qt::AlignHCenter);

    connect(openOrders_, &QPushButton::clicked, this, &AccountOverview::openOrdersClicked);
    connect(openSecurity_, &QPushButton::clicked, this, &AccountOverview::openSecurityClicked);
    connect(signOut_, &QPushButton::clicked, this, &AccountOverview::signOutClicked);
}

void AccountOverview::showAccount(const AuthController& controller)
{
    const auto& profile = controller.profile();
    // A missing profile and a profile without a business both give nullopt here, so the business
    // title and e-mail fall back to empty text.
    const auto business = profile ? profile->business() : std::nullopt;
    const bool provisioned = business && business->vaultProvisioned();
    businessTitle_->setText(business ? business->name() : QString());
    accountEmail_->setText(profile ? profile->email() : QString());
    dataHeading_->setText(provisioned ? QStringLiteral("Data usaha Anda")
                                      : QStringLiteral("Data usaha belum tersedia"));
    // The password-reset note takes precedence over the ordinary provisioned note; without a
    // provisioned vault the review flag does not change the note.
    if (provisioned && controller.securityReviewRequired()) {
        dataNote_->setText(QStringLiteral(
            "Password telah direset. Periksa Keamanan data untuk membuka kembali data usaha Anda."));
    } else if (provisioned) {
        dataNote_->setText(
            QStringLiteral("Buka pesanan dengan kunci yang tersimpan di perangkat ini. Jika ini "
                           "perangkat baru, siapkan atau pulihkan melalui Keamanan data."));
    } else {
        dataNote_->setText(
            QStringLiteral("Akun Anda sudah terhubung. Pesanan akan tampil setelah penyimpanan usaha siap."));
    }
    // canOpenDataSecurity tests profile, business and vaultProvisioned, the same condition as
    // provisioned, so both buttons show exactly when the heading says the data is there.
    const bool canOpen = controller.canOpenDataSecurity();
    openOrders_->setVisible(canOpen);
    openSecurity_->setVisible(canOpen);
}

void AccountOverview::setBusy(bool busy)
{
    // Refresh is left out of this loop because LuxuryButton takes the busy state through its own
    // setBusy.
    for (QPushButton* button : {openOrders_, openSecurity_, signOut_}) {
        button->setEnabled(!busy);
    }
    refresh_->setBusy(busy);
}

} // namespace korvila
