#pragma once
// "Cetak & ekspor": the print identity of the business, the choice of a delivery schedule with
// preview, print and save of its logbook, and the CSV and JSON exports of the whole ledger.
// With the business's archives, the choice also offers the archived months (read on demand, one
// month at a time) and the exports can take one archived month or everything.
//
// The page needs only a LogbookSource (the current ledger, closed or not, and the account), a
// secure store for the print identity and the file and print output; the workspace builds the
// source from its ledger session and pushes the page on the navigator.

#include "domain/Time.h"
#include "logbook/LogbookArchive.h"
#include "logbook/LogbookOutput.h"
#include "logbook/LogbookSource.h"
#include "logbook/PrintIdentity.h"
#include "platform/SecureStore.h"

#include <QCoro/QCoroTask>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
    // The archived month whose logbook is chosen ("2026_03"), and its delivery once it is read.
    std::optional<std::string> selectedArchive() const { return archivePeriod_; }
    std::optional<QString> selectedArchiveScheduleId() const { return archiveSelected_; }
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

    enum class ArchiveState
    {
        none,
        loading,
        shown,
        failed
    };

    // What the logbook buttons work on: a schedule of the live ledger, or a delivery of the
    // chosen archived month.
    struct Target
    {
        LedgerPtr ledger;
        SchedulePtr schedule;
    };
    std::optional<Target> target() const;

    void buildUi();
    void showStatus();
    void rebuild();
    void sourceChanged();
    void fillSchedules(const Ledger& ledger);
    void fillArchiveSchedules();
    void fillExportScopes();
    void chooseEntry(int index);
    void leaveArchive();
    void retryArchive();
    // The export's choice: empty for the live ledger, everythingScope, or an archived month.
    std::string exportScope() const;
    QCoro::Task<> loadMonths();
    QCoro::Task<> openArchive(std::string period);
    // The archives an export of `scope` needs (one month, or every month oldest first);
    // ArchiveUnavailable when one cannot be read.
    QCoro::Task<std::vector<LedgerPtr>> readArchives(std::string scope);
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
    // Shown beside the running action's buttons while it reads archives.
    QString progressText_;

    // Archived months, oldest first, and why they could not be listed.
    std::vector<std::string> archivedMonths_;
    std::string monthsCode_;
    // The archived month chosen for the logbook; reads that answer after the operator chose
    // something else (another request number) are dropped.
    std::optional<std::string> archivePeriod_;
    ArchiveState archiveState_ = ArchiveState::none;
    std::string archiveCode_;
    LedgerPtr archive_;
    std::optional<ArchivedMonthView> archiveView_;
    std::optional<QString> archiveSelected_;
    int archiveRequest_ = 0;

    QStackedWidget* body_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* identityStatus_ = nullptr;
    QLabel* logbookStatus_ = nullptr;
    QLabel* exportStatus_ = nullptr;
    QLabel* noSchedules_ = nullptr;
    QWidget* scheduleBox_ = nullptr;
    QComboBox* schedule_ = nullptr;
    QWidget* archiveLoading_ = nullptr;
    QLabel* archiveLoadingText_ = nullptr;
    QWidget* archiveMessageRow_ = nullptr;
    QLabel* archiveMessage_ = nullptr;
    QPushButton* archiveRetry_ = nullptr;
    QWidget* archiveBox_ = nullptr;
    QComboBox* archiveSchedule_ = nullptr;
    QWidget* exportScopeBox_ = nullptr;
    QComboBox* exportScope_ = nullptr;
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
