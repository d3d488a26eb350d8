#pragma once
// "Keluar dari akun?": signing out ends the sign-in on every device of the account, so the user
// confirms it first. "Keluar" ("sign-out-confirm") is the default button; "Batal"
// ("sign-out-cancel") changes nothing.

#include "ui/KorvilaDialog.h"

namespace korvila {

class SignOutDialog : public KorvilaDialog
{
    Q_OBJECT
public:
    explicit SignOutDialog(QWidget* parent);
};

} // namespace korvila
