#pragma once
// "Koneksi server": the server address field ("server-address") with "Batal" ("server-cancel")
// and "Simpan" ("server-save", also Enter).

#include "ui/KorvilaDialog.h"

class QLineEdit;

namespace korvila {

class ServerDialog : public KorvilaDialog
{
    Q_OBJECT
public:
    ServerDialog(const QString& server, QWidget* parent);
    QString address() const;

private:
    QLineEdit* field_;
};

} // namespace korvila
