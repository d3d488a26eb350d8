/*
 * Builds the sign-out confirmation as a titled sheet. Its body warns that every device of the
 * account is signed out, while the data key on this device is kept; the answer buttons follow. The
 * confirm button that addAnswers returns gets a logout icon. The dialog keeps no state of its own,
 * so callers read only its result code.
 */
#include "shell/SignOutDialog.h"

#include "ui/Icons.h"
#include "ui/KorvilaTheme.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvila {

SignOutDialog::SignOutDialog(QWidget* parent) : KorvilaDialog(parent, QStringLiteral("Keluar dari akun"))
{
    setObjectName(QStringLiteral("sign-out-dialog"));
    auto* layout = sheetLayout(QStringLiteral("Keluar dari akun?"));
    auto* body =
        roleText(QStringLiteral("Semua perangkat yang masuk dengan akun ini akan dikeluarkan, termasuk "
                                "perangkat ini. Kunci data di perangkat ini tetap tersimpan untuk login "
                                "berikutnya."),
                 this);
    body->setObjectName(QStringLiteral("sign-out-text"));
    body->setMinimumWidth(360);
    layout->addWidget(body);
    auto* confirm = addAnswers(layout, QStringLiteral("sign-out-cancel"), QStringLiteral("Keluar"),
                               QStringLiteral("sign-out-confirm"));
    // The logout glyph is drawn in the surface colour and padded on its right by setButtonIcon,
    // which leaves room before the label.
    setButtonIcon(confirm, QStringLiteral("logout"), KorvilaColors::surface);
}

} // namespace korvila
