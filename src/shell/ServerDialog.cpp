/*
 * Builds the server-connection dialog as a titled sheet: an explanation, a caption and one line
 * edit that starts with the current server address, then the answer buttons added by addAnswers.
 * The caller runs the dialog and, once it is accepted, reads the edited text back through
 * address(). That text is returned as typed, with no trimming or checking.
 */
#include "shell/ServerDialog.h"

#include "ui/KorvilaTheme.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace korvila {

ServerDialog::ServerDialog(const QString& server, QWidget* parent)
    : KorvilaDialog(parent, QStringLiteral("Koneksi server"))
{
    setObjectName(QStringLiteral("server-dialog"));
    auto* layout = sheetLayout(QStringLiteral("Koneksi server"));
    layout->addWidget(
        roleText(QStringLiteral("Gunakan alamat server Korvila yang diberikan untuk akun Anda."), this));
    layout->addWidget(roleText(QStringLiteral("Alamat server"), this, TextRole::bodySmall));
    // The field starts with the passed address, so saving without edits keeps it. An empty address
    // leaves only the placeholder visible.
    field_ = new QLineEdit(server, this);
    field_->setObjectName(QStringLiteral("server-address"));
    field_->setAccessibleName(QStringLiteral("Alamat server"));
    field_->setPlaceholderText(QStringLiteral("https://..."));
    // URL-only hints, with no prediction or automatic capitals, keep on-screen keyboards from
    // altering the address while it is typed.
    field_->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    field_->setMinimumWidth(360);
    layout->addWidget(field_);
    addAnswers(layout, QStringLiteral("server-cancel"), QStringLiteral("Simpan"),
               QStringLiteral("server-save"));
}

QString ServerDialog::address() const
{
    return field_->text();
}

} // namespace korvila
