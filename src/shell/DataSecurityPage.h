#pragma once
// The page on which the owner sets up or restores the business's data key on this device. It
// shows the state of the device enrollment and offers what fits it: prepare a new key and show
// its recovery code, confirm that code, recover the key with a code kept from before, and once
// the key is in place open the order workspace.
//
// Every operation runs through run(): one at a time, all controls disabled meanwhile, a failure
// shown in the error box above the blocks (which stay as they were). A sign-in the service no
// longer accepts calls the session-lost callback and closes the page.
//
// Leaving the page locks the enrollment, clears the code input and forgets the recovery code, so
// a key that was prepared but not confirmed is discarded.
//
// The prepared code can be copied ("copy-recovery-code") and printed on one A4 sheet
// ("print-recovery-code") through the platform's print service. The clipboard then holds a
// secret: a notice says so, and leaving the page empties the clipboard when it still holds the
// code. The code is never logged.
//
// Keys: "data-security-error", "prepare-data-key", "owner-recovery-code", "toggle-recovery-code",
// "copy-recovery-code", "print-recovery-code", "data-recovery-input", "recovery-saved",
// "confirm-data-key", "recover-data-key", "open-orders", "reload-data-security".

#include "vault/DeviceEnrollment.h"
#include "vault/SecretBytes.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace korvila {

class LuxuryButton;
class PrintService;

// The recovery code in groups of four characters, four groups to a line, as the printed sheet
// shows it (the enrollment ignores the spaces and line breaks when the code is typed back).
QString groupedRecoveryCode(const QString& code);

// The one-page A4 PDF of the recovery sheet: title, business name, the grouped code in a large
// monospace and how to keep and use it.
QByteArray recoverySheetPdf(const QString& businessName, const QString& code);

// The user text of a failure on this page; messageFor() for codes without an entry of their own.
QString securityMessage(const std::string& code);

class DataSecurityPage : public QWidget
{
    Q_OBJECT

public:
    using SessionLost = std::function<void()>;
    // Opens the workspace with the unlocked data key; finishes when the workspace has closed.
    using OpenWorkspace = std::function<QCoro::Task<>(SecretBytes key)>;

    DataSecurityPage(DeviceEnrollmentPtr enrollment, SessionLost sessionLost, OpenWorkspace open,
                     QWidget* parent = nullptr);
    ~DataSecurityPage() override;

    std::optional<EnrollmentState> state() const { return state_; }
    bool busy() const { return busy_; }
    const QString& error() const { return error_; }
    bool recoveryCodeShown() const { return recoveryCode_.has_value(); }

    QCoro::Task<> inspect();
    QCoro::Task<> prepare();
    QCoro::Task<> confirm();
    QCoro::Task<> recover();
    QCoro::Task<> openOrders();
    // Copies the shown recovery code to the clipboard, with the notice about it.
    void copyRecoveryCode();
    // Prints the recovery sheet; a failure shows in the error box.
    QCoro::Task<> printRecoveryCode();

    // The business named on the printed sheet.
    void setBusinessName(const QString& name) { businessName_ = name; }
    // The print service for the sheet; the system's own when none is set.
    void setPrintService(std::shared_ptr<PrintService> printer) { printer_ = std::move(printer); }

Q_SIGNALS:
    // After every redraw (tests wait for it).
    void redrawn();

private:
    using Operation = std::function<QCoro::Task<>(DataSecurityPage* page)>;
    QCoro::Task<> run(Operation operation);
    void clearCode();
    void redraw();
    void closePage();

    DeviceEnrollmentPtr enrollment_;
    SessionLost sessionLost_;
    OpenWorkspace open_;
    QString businessName_;
    std::shared_ptr<PrintService> printer_;
    bool printing_ = false;

    std::optional<EnrollmentState> state_;
    std::optional<QString> recoveryCode_;
    QString error_;
    bool busy_ = false;
    bool showCode_ = false;
    bool saved_ = false;

    QLabel* icon_ = nullptr;
    QLabel* heading_ = nullptr;
    QLabel* errorBox_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QWidget* emptyBlock_ = nullptr;
    LuxuryButton* prepareButton_ = nullptr;
    QWidget* codeBlock_ = nullptr;
    QWidget* codeBox_ = nullptr;
    QLabel* codeText_ = nullptr;
    QLabel* codeHidden_ = nullptr;
    QPushButton* toggleCode_ = nullptr;
    QPushButton* copyCode_ = nullptr;
    QPushButton* printCode_ = nullptr;
    QCheckBox* savedBox_ = nullptr;
    LuxuryButton* confirmButton_ = nullptr;
    QWidget* recoverBlock_ = nullptr;
    LuxuryButton* recoverButton_ = nullptr;
    QWidget* readyBlock_ = nullptr;
    QPushButton* openButton_ = nullptr;
    QWidget* legacyBlock_ = nullptr;
    QPushButton* reloadButton_ = nullptr;
    QWidget* inputBlock_ = nullptr;
    QPlainTextEdit* codeInput_ = nullptr;
};

} // namespace korvila
