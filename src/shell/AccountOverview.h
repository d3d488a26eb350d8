#pragma once
// The account stage of the sign-in card: the business and the e-mail, what the business data
// allows on this device and the ways to it ("Buka pesanan" "open-saved-orders", "Keamanan data"
// "open-data-security"), "Muat ulang" ("refresh-account") and "Keluar dari akun"
// ("account-sign-out"). It only shows and forwards; the sign-in screen acts on its signals.

#include <QWidget>

class QLabel;
class QPushButton;

namespace korvila {

class AuthController;
class LuxuryButton;

class AccountOverview : public QWidget
{
    Q_OBJECT
public:
    explicit AccountOverview(QWidget* parent);

    // Shows the controller's profile and what its business data allows.
    void showAccount(const AuthController& controller);
    void setBusy(bool busy);

Q_SIGNALS:
    void openOrdersClicked();
    void openSecurityClicked();
    void refreshClicked();
    void signOutClicked();

private:
    QLabel* businessTitle_ = nullptr;
    QLabel* accountEmail_ = nullptr;
    QLabel* dataHeading_ = nullptr;
    QLabel* dataNote_ = nullptr;
    QPushButton* openOrders_ = nullptr;
    QPushButton* openSecurity_ = nullptr;
    LuxuryButton* refresh_ = nullptr;
    QPushButton* signOut_ = nullptr;
};

} // namespace korvila
