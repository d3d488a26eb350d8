#pragma once
// Help contacts of the settings: open WhatsApp or e-mail in an external application, or copy
// the number or address.

#include "ui/SupportContacts.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace korvila {

class SupportPanel : public QWidget
{
    Q_OBJECT
public:
    SupportPanel(SupportContacts contacts, LinkLauncher launcher = openExternalLink,
                 QWidget* parent = nullptr);

    QString errorText() const;
    bool isOpening() const { return opening_; }

    // Opens a contact link; ignored while another opening runs.
    QCoro::Task<> openContact(QUrl url);
    // Copies a contact; a notice on the window's snack bar on success, the error otherwise.
    void copyContact(const QString& text);

Q_SIGNALS:
    void openingFinished();

private:
    void setError(const QString& text);
    void refresh();

    SupportContacts contacts_;
    LinkLauncher launcher_;
    bool opening_ = false;
    QPushButton* whatsappButton_;
    QPushButton* emailButton_;
    QLabel* error_;
};

} // namespace korvila
