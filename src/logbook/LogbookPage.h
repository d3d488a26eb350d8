#pragma once
// "Cetak & ekspor": the print identity of the business, the choice of a delivery schedule with
// preview, print and save of its logbook, and the CSV and JSON exports of the whole ledger.
//
// The page needs only a LogbookSource (the current ledger, closed or not, and the account), a
// secure store for the print identity and the file and print output; the workspace builds the
// source from its ledger session and pushes the page on the navigator.

#include "domain/Time.h"
#include "logbook/LogbookOutput.h"
#include "logbook/LogbookSource.h"
#include "logbook/PrintIdentity.h"
#include "platform/SecureStore.h"

#include <QCoro/QCoroTask>
#include <QWidget>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace korvila {

class LuxuryButton;
class SecurePrintIdentityStore;

class LogbookPage : public QWidget
{
    Q_OBJECT
public:
    // `now` gives the business day whose delivery the page shows first (the system clock when
    // none is given).
    LogbookPage(std::shared_ptr<LogbookSource> source, std::shared_ptr<SecureStore> store,
                std::shared_ptr<LogbookOutput> output, QWidget* parent = nullptr, Clock now = {});
    ~LogbookPage() override;

    // State, for tests and the workspace.
    bool isBusy() const { return busy_; }
    bool isLoading() const { return loading_; }
    bool identityLoaded() const { return identityLoaded_; }
    QString errorText() const { return errorText_; }
    QString successText() const { return successText_; }
    std::optional<QString> selectedScheduleId() const { return selected_; }
    // The identity in use: the four fields, each trimmed.
    PrintIdentity identityInUse() const;
    // The page is shown, the session is open and holds a ledger.
    bool allowed() const;

Q_SIGNALS:
    // The session closed; emitted after the page asked its navigator to close it.
    void sessionClosed();

private:
    enum class Action
    {
        saveIdentity,
        preview,
        print,
        savePdf,
        exportCsv,
        exportJson
    };

    // Where an action's outcome is shown: beside the buttons that started it.
    enum class Group
    {
        none,
        identity,
        logbook,
        exports
    };
    static Group groupOf(Action action);

    void buildUi();
    void showStatus();
    void rebuild();
    void sourceChanged();
    void fillSchedules(const Ledger& ledger);
    QCoro::Task<> loadIdentity();
    QCoro::Task<> run(Action action);
    QCoro::Task<bool> perform(Action action);
    // The PDF of the selected schedule, built from the identity in use.
    QByteArray buildPdf();
    QString pdfFileName() const;
    AccessCheck accessCheck() const;

    std::shared_ptr<LogbookSource> source_;
    std::shared_ptr<SecureStore> secureStore_;
    std::unique_ptr<SecurePrintIdentityStore> store_;
    std::shared_ptr<LogbookOutput> output_;

    Clock now_;
    std::optional<QString> selected_;
    Group statusGroup_ = Group::none;
    bool loadFailed_ = false;
    QString errorText_;
    QString successText_;
    bool busy_ = false;
    bool loading_ = true;
    bool identityLoaded_ = false;

    QStackedWidget* body_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* identityStatus_ = nullptr;
    QLabel* logbookStatus_ = nullptr;
    QLabel* exportStatus_ = nullptr;
    QLabel* noSchedules_ = nullptr;
    QWidget* scheduleBox_ = nullptr;
    QComboBox* schedule_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* registration_ = nullptr;
    QLineEdit* address_ = nullptr;
    QLineEdit* supplier_ = nullptr;
    QPushButton* saveIdentity_ = nullptr;
    QLabel* pageCount_ = nullptr;
    QPushButton* preview_ = nullptr;
    LuxuryButton* print_ = nullptr;
    QPushButton* savePdf_ = nullptr;
    QPushButton* exportCsv_ = nullptr;
    QPushButton* exportJson_ = nullptr;
};

} // namespace korvila
