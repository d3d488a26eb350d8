/*
 * Builds the print and export page and runs its actions. The operator can choose a live delivery
 * or a delivery of an archived month, edit and save the print identity, preview, print or save the
 * logbook PDF, and export CSV or JSON of the live data, one archived month or everything. Widgets
 * are built once, and rebuild() recomputes every list, visibility and enabled state from the
 * page's fields: the selection, the archive state, the busy and loading flags and the status
 * texts. Loading the identity, listing and opening archives and running an action are coroutines
 * that guard the page with a QPointer and recheck allowed() after their waits. run() wraps
 * perform() and turns its outcome into the status line of the action's group.
 */
#include "logbook/LogbookPage.h"

#include "domain/BookClosing.h"
#include "logbook/LogbookDocument.h"
#include "logbook/LogbookExport.h"
#include "logbook/LogbookFailure.h"
#include "logbook/LogbookPdf.h"
#include "logbook/LogbookPreviewDialog.h"
#include "logbook/SecurePrintIdentityStore.h"
#include "platform/Blocking.h"
#include "platform/BusyScope.h"
#include "platform/Logging.h"
#include "ui/AppBar.h"
#include "ui/DialogAwait.h"
#include "ui/KorvilaTheme.h"
#include "ui/LuxuryButton.h"
#include "ui/Navigator.h"
#include "ui/WorkspaceHero.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace korvila {

namespace {

// Shown beside the buttons of the failed action; the specific code only goes to the log.
const QString failureText = QStringLiteral("Belum berhasil. Periksa pilihan file/printer lalu coba lagi.");
// The text of error_, whose visibility follows loadFailed_. loadIdentity also puts it into
// errorText_ when the read fails.
const QString loadFailureText = QStringLiteral(
    "Identitas cetak tersimpan belum dapat dibuka. Data tidak ditimpa. Coba buka kembali halaman ini.");

// Every label of the page wraps, and the role gives it its style through the theme.
QLabel* label(const QString& text, QWidget* parent, TextRole role = TextRole::body)
{
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    setTextRole(l, role);
    return l;
}

// The caption is placed above the edit and doubles as its accessible name. maxLength is the
// matching PrintIdentity limit, so typing stops at the identity's bound.
QLineEdit* field(QVBoxLayout* layout, QWidget* parent, const QString& caption, const QString& key,
                 int maxLength)
{
    layout->addWidget(label(caption, parent, TextRole::bodySmall));
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(key);
    edit->setMaxLength(maxLength);
    edit->setAccessibleName(caption);
    layout->addWidget(edit);
    return edit;
}

// A section heading: 20 px, bold.
QLabel* heading(const QString& text, QWidget* parent, const QString& key)
{
    auto* l = label(text, parent, TextRole::titleLarge);
    l->setObjectName(key);
    l->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 700;"));
    return l;
}

// The line beside a row of buttons where the outcome of their action (or why they cannot be
// used) is shown. It always keeps room for two lines, so a text that comes or goes moves nothing.
QLabel* statusLine(QWidget* parent, const QString& key)
{
    auto* l = label(QString(), parent);
    l->setObjectName(key);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    l->setMinimumWidth(200);
    l->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The fixed height is the reserved room. Expanding horizontally lets the line take the rest of
    // its button row, but never less than 200 px.
    l->setFixedHeight(44);
    return l;
}

QByteArray utf8(const std::string& text)
{
    // Copies the bytes as they are, since the text given here is already UTF-8.
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::string trimmedText(const QLineEdit* edit)
{
    // Leading and trailing white space never reaches the identity or the stored copy.
    return edit->text().trimmed().toStdString();
}

// Where an entry of the schedule drop-down keeps the archived month it stands for.
constexpr int periodRole = Qt::UserRole + 1;

// Replaces the entries of a drop-down only when they changed, so an open list and the current
// entry survive a rebuild; `periods` (when given) go into periodRole.
void replaceItems(QComboBox* box, const QStringList& texts, const QStringList& ids,
                  const QStringList& periods = {})
{
    // Reads back what the box shows now, as parallel lists that can be compared with the new ones.
    QStringList shownIds;
    QStringList shownTexts;
    for (int i = 0; i < box->count(); ++i) {
        shownIds << box->itemData(i).toString();
        shownTexts << box->itemText(i);
    }
    // Identical content returns here, leaving an open popup and the current index untouched.
    if (ids == shownIds && texts == shownTexts)
        return;
    // The box sends no signals while it is emptied and refilled, so nothing reacts to the passing
    // index changes.
    const QSignalBlocker blocker(box);
    box->clear();
    for (int i = 0; i < ids.size(); ++i) {
        // Archived-month entries all carry an empty id, so their period in periodRole is what
        // tells them apart.
        box->addItem(texts[i], ids[i]);
        if (i < periods.size() && !periods[i].isEmpty())
            box->setItemData(i, periods[i], periodRole);
    }
}

QString scheduleText(const Schedule& schedule)
{
    // For example, "2026-03-14 · 560 tabung": the delivery's calendar date and its quota.
    return QStringLiteral("%1 · %2 tabung")
        .arg(QString::fromStdString(calendarDate(schedule.date())))
        .arg(schedule.quota());
}

// A drop-down under its caption.
QWidget* captioned(QWidget* parent, const QString& caption, QComboBox* box)
{
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label(caption, holder, TextRole::bodySmall));
    // Reparented into the holder, so the box shows and hides together with its caption through the
    // returned widget.
    box->setParent(holder);
    box->setAccessibleName(caption);
    layout->addWidget(box);
    return holder;
}

} // namespace

// A null clock falls back to systemNow.
LogbookPage::LogbookPage(std::shared_ptr<LogbookSource> source, std::shared_ptr<SecureStore> store,
                         std::shared_ptr<LogbookOutput> output, QWidget* parent, Clock now)
    : QWidget(parent), source_(std::move(source)), secureStore_(std::move(store)), output_(std::move(output)),
      now_(now ? std::move(now) : Clock(systemNow))
{
    setObjectName(QStringLiteral("logbook-page"));
    // The identity store is keyed by server address and business id, so each business on each
    // server keeps its own identity on this device.
    store_ = std::make_unique<SecurePrintIdentityStore>(secureStore_, source_->account().serverAddress,
                                                        source_->account().businessId);
    // The widgets must exist before the first rebuild. The changed connection is made before the
    // loads start, so a change that arrives while they wait is still handled.
    buildUi();
    connect(source_.get(), &LogbookSource::changed, this, &LogbookPage::sourceChanged);
    // rebuild shows the page at once with what is known. The identity and the month list arrive
    // later, and each of those coroutines ends with its own rebuild.
    rebuild();
    loadIdentity();
    loadMonths();
}

LogbookPage::~LogbookPage() = default;

void LogbookPage::buildUi()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* bar = new AppBar(QStringLiteral("Cetak & ekspor"), this);
    // Back pops the navigator until this page is removed; with no navigator nothing happens.
    connect(bar, &AppBar::backClicked, this, [this] {
        if (Navigator* navigator = Navigator::of(this))
            navigator->popUntilRemoved(this);
    });
    bar->showBackButton();
    outer->addWidget(bar);

    // Index 0 holds the closed-access text and index 1 the scrolling content; rebuild switches
    // between them by allowed().
    body_ = new QStackedWidget(this);
    outer->addWidget(body_, 1);

    auto* closedText = new QLabel(QStringLiteral("Akses data ditutup."), body_);
    closedText->setObjectName(QStringLiteral("print-access-closed"));
    closedText->setAlignment(Qt::AlignCenter);
    body_->addWidget(closedText);

    auto* scroll = new QScrollArea(body_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* canvas = new QWidget(scroll);
    auto* centring = new QHBoxLayout(canvas);
    centring->addStretch(1);
    auto* column = new QWidget(canvas);
    // The column is capped at 950 px and centred by the equal stretches on both sides.
    column->setMaximumWidth(950);
    centring->addWidget(column, 100);
    centring->addStretch(1);
    scroll->setWidget(canvas);
    body_->addWidget(scroll);

    auto* list = new QVBoxLayout(column);
    list->setContentsMargins(16, 16, 16, 24);
    list->setSpacing(8);

    list->addWidget(new WorkspaceHero(QStringLiteral("Cetak logbook & ekspor"),
                                      QStringLiteral("Simpan atau cetak salinan data usaha Anda"), column));
    progress_ = new QProgressBar(column);
    progress_->setObjectName(QStringLiteral("print-progress"));
    // A range of 0..0 makes the bar an indeterminate busy indicator.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    // Hidden but still taking its place, so the page does not jump when an action starts.
    QSizePolicy keepPlace = progress_->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    progress_->setSizePolicy(keepPlace);
    list->addWidget(progress_);

    // Only the stored identity that cannot be read is reported here; the outcome of an action
    // appears beside its buttons.
    error_ = label(loadFailureText, column, TextRole::error);
    error_->setObjectName(QStringLiteral("print-error"));
    error_->setContentsMargins(0, 12, 0, 12);
    list->addWidget(error_);

    scheduleBox_ = new QWidget(column);
    auto* scheduleLayout = new QVBoxLayout(scheduleBox_);
    scheduleLayout->setContentsMargins(0, 0, 0, 0);
    scheduleLayout->addWidget(label(QStringLiteral("Jadwal logbook"), scheduleBox_, TextRole::bodySmall));
    schedule_ = new QComboBox(scheduleBox_);
    schedule_->setObjectName(QStringLiteral("print-schedule"));
    schedule_->setAccessibleName(QStringLiteral("Jadwal logbook"));
    // The placeholder shows while the box has no entries, which happens when there are no live
    // deliveries and no archived months.
    schedule_->setPlaceholderText(QStringLiteral("Belum ada jadwal penyaluran"));
    scheduleLayout->addWidget(schedule_);
    list->addWidget(scheduleBox_);
    // Why the drop-down is empty and the logbook buttons cannot be used.
    noSchedules_ =
        label(QStringLiteral("Buat jadwal penyaluran terlebih dahulu."), column, TextRole::bodySmall);
    noSchedules_->setObjectName(QStringLiteral("print-no-schedules"));
    list->addWidget(noSchedules_);
    // activated fires only when the user chooses, so the index changes made in fillSchedules never
    // reach chooseEntry.
    connect(schedule_, &QComboBox::activated, this, &LogbookPage::chooseEntry);

    // An archived month: read on demand, then its deliveries in a second drop-down.
    archiveLoading_ = new QWidget(column);
    archiveLoading_->setObjectName(QStringLiteral("archive-loading"));
    auto* loadingRow = new QHBoxLayout(archiveLoading_);
    loadingRow->setContentsMargins(0, 4, 0, 4);
    archiveLoadingText_ = label(QString(), archiveLoading_, TextRole::bodySmall);
    loadingRow->addWidget(archiveLoadingText_, 1);
    auto* loadingBar = new QProgressBar(archiveLoading_);
    loadingBar->setRange(0, 0);
    loadingBar->setTextVisible(false);
    loadingBar->setMaximumWidth(160);
    loadingRow->addWidget(loadingBar);
    list->addWidget(archiveLoading_);

    archiveMessageRow_ = new QWidget(column);
    auto* messageRow = new QHBoxLayout(archiveMessageRow_);
    messageRow->setContentsMargins(0, 4, 0, 4);
    archiveMessage_ = label(QString(), archiveMessageRow_, TextRole::error);
    archiveMessage_->setObjectName(QStringLiteral("archive-message"));
    messageRow->addWidget(archiveMessage_, 1);
    archiveRetry_ = new QPushButton(QStringLiteral("Coba lagi"), archiveMessageRow_);
    archiveRetry_->setObjectName(QStringLiteral("archive-retry"));
    setButtonKind(archiveRetry_, ButtonKind::outlined);
    connect(archiveRetry_, &QPushButton::clicked, this, &LogbookPage::retryArchive);
    messageRow->addWidget(archiveRetry_);
    list->addWidget(archiveMessageRow_);

    // Filled only while an archived month is shown; each entry's item data is a schedule id of the
    // archive view.
    archiveSchedule_ = new QComboBox(column);
    archiveSchedule_->setObjectName(QStringLiteral("print-archive-schedule"));
    archiveBox_ = captioned(column, QStringLiteral("Jadwal di arsip"), archiveSchedule_);
    list->addWidget(archiveBox_);
    // A choice here only changes archiveSelected_; the archive already read stays loaded.
    connect(archiveSchedule_, &QComboBox::activated, this, [this](int index) {
        archiveSelected_ = archiveSchedule_->itemData(index).toString();
        rebuild();
    });

    list->addSpacing(12);
    list->addWidget(
        heading(QStringLiteral("Identitas cetak"), column, QStringLiteral("print-identity-heading")));
    list->addWidget(
        label(QStringLiteral("Disimpan untuk usaha ini pada perangkat ini."), column, TextRole::bodySmall));
    name_ = field(list, column, QStringLiteral("Nama pangkalan"), QStringLiteral("print-identity-name"),
                  PrintIdentity::maxNameLength);
    registration_ =
        field(list, column, QStringLiteral("No. registrasi pangkalan"),
              QStringLiteral("print-identity-registration"), PrintIdentity::maxRegistrationLength);
    address_ = field(list, column, QStringLiteral("Alamat pangkalan"),
                     QStringLiteral("print-identity-address"), PrintIdentity::maxAddressLength);
    supplier_ = field(list, column, QStringLiteral("Nama agen penyuplai"),
                      QStringLiteral("print-identity-supplier"), PrintIdentity::maxSupplierLength);
    // Every keystroke rebuilds the page. PDF actions read the fields through identityInUse, so
    // they use the identity as typed, saved or not.
    for (QLineEdit* edit : {name_, registration_, address_, supplier_})
        connect(edit, &QLineEdit::textEdited, this, &LogbookPage::rebuild);
    saveIdentity_ = new QPushButton(QStringLiteral("Simpan identitas cetak"), column);
    saveIdentity_->setObjectName(QStringLiteral("save-print-identity"));
    setButtonKind(saveIdentity_, ButtonKind::tonal);
    // Each button goes through run(), which ignores a click while another action is busy.
    connect(saveIdentity_, &QPushButton::clicked, this, [this] { run(Action::saveIdentity); });
    auto* identityRow = new QHBoxLayout();
    identityRow->setSpacing(12);
    identityRow->addWidget(saveIdentity_);
    identityStatus_ = statusLine(column, QStringLiteral("print-identity-status"));
    identityRow->addWidget(identityStatus_, 1);
    list->addLayout(identityRow);

    list->addSpacing(12);
    pageCount_ = label(QString(), column);
    pageCount_->setObjectName(QStringLiteral("print-page-count"));
    QFont bold = pageCount_->font();
    bold.setBold(true);
    pageCount_->setFont(bold);
    list->addWidget(pageCount_);
    list->addWidget(
        label(QStringLiteral("Satu tabung satu baris. Urutan nama tetap; nomor yang dilingkari berarti "
                             "sudah diambil. Kategori, alamat pembeli dan paraf tetap kosong untuk diisi "
                             "manual. Logbook mengikuti jatah jadwal yang dipilih, termasuk carry yang "
                             "memakai jatah tersebut."),
              column, TextRole::bodySmall));
    auto* pdfRow = new QHBoxLayout();
    preview_ = new QPushButton(QStringLiteral("Pratinjau PDF"), column);
    preview_->setObjectName(QStringLiteral("preview-logbook"));
    setButtonKind(preview_, ButtonKind::outlined);
    // This button has no clicked connection; rebuild sets and clears its action depending on
    // whether a PDF can be made.
    print_ = new LuxuryButton(QStringLiteral("Cetak logbook"), column);
    print_->setObjectName(QStringLiteral("print-logbook"));
    savePdf_ = new QPushButton(QStringLiteral("Simpan PDF"), column);
    savePdf_->setObjectName(QStringLiteral("save-logbook"));
    setButtonKind(savePdf_, ButtonKind::outlined);
    pdfRow->addWidget(preview_);
    pdfRow->addWidget(print_);
    pdfRow->addWidget(savePdf_);
    pdfRow->addSpacing(4);
    logbookStatus_ = statusLine(column, QStringLiteral("print-logbook-status"));
    pdfRow->addWidget(logbookStatus_, 1);
    list->addLayout(pdfRow);
    connect(preview_, &QPushButton::clicked, this, [this] { run(Action::preview); });
    connect(savePdf_, &QPushButton::clicked, this, [this] { run(Action::savePdf); });

    list->addSpacing(12);
    list->addWidget(
        heading(QStringLiteral("Ekspor seluruh data"), column, QStringLiteral("print-export-heading")));
    list->addWidget(
        label(QStringLiteral("File ekspor berisi nama dan NIK lengkap. Simpan di tempat aman. CSV memuat "
                             "semua pesanan beserta asal dan histori carry; JSON juga memuat pelanggan "
                             "dan jadwal. JSON belum dapat diimpor kembali melalui aplikasi."),
              column, TextRole::bodySmall));
    exportScope_ = new QComboBox(column);
    exportScope_->setObjectName(QStringLiteral("export-scope"));
    exportScopeBox_ = captioned(column, QStringLiteral("Data yang diekspor"), exportScope_);
    list->addWidget(exportScopeBox_);
    auto* exportRow = new QHBoxLayout();
    exportCsv_ = new QPushButton(QStringLiteral("Ekspor CSV"), column);
    exportCsv_->setObjectName(QStringLiteral("export-csv"));
    setButtonKind(exportCsv_, ButtonKind::outlined);
    exportJson_ = new QPushButton(QStringLiteral("Ekspor lengkap JSON"), column);
    exportJson_->setObjectName(QStringLiteral("export-json"));
    setButtonKind(exportJson_, ButtonKind::outlined);
    exportRow->addWidget(exportCsv_);
    exportRow->addWidget(exportJson_);
    exportRow->addSpacing(4);
    exportStatus_ = statusLine(column, QStringLiteral("print-export-status"));
    exportRow->addWidget(exportStatus_, 1);
    list->addLayout(exportRow);
    connect(exportCsv_, &QPushButton::clicked, this, [this] { run(Action::exportCsv); });
    connect(exportJson_, &QPushButton::clicked, this, [this] { run(Action::exportJson); });
    list->addStretch(1);
}

// Checked before each action and after every wait. It turns false once the session closes or no
// longer holds a ledger.
bool LogbookPage::allowed() const
{
    return !source_->closed() && source_->ledger() != nullptr;
}

// The QPointer turns the check false once the page is destroyed, so a dialog or service holding
// the check never reaches a dead page.
AccessCheck LogbookPage::accessCheck() const
{
    QPointer<const LogbookPage> self(this);
    return [self] { return self && self->allowed(); };
}

// Built fresh from the trimmed fields on each call; the stored identity is not consulted.
PrintIdentity LogbookPage::identityInUse() const
{
    return PrintIdentity(trimmedText(name_), trimmedText(registration_), trimmedText(address_),
                         trimmedText(supplier_));
}

// Connected to the source's changed signal, so it runs for every change of the live data and of
// the session.
void LogbookPage::sourceChanged()
{
    // The archived month's logbook counts the month's units that are still live, as they are now.
    if (archive_ && archivePeriod_ && source_->ledger())
        archiveView_ = archivedMonthView(*source_->ledger(), archive_, *archivePeriod_);
    // The rebuild comes before the closed check, so a closed session switches the body to the
    // closed text at once.
    rebuild();
    if (source_->closed()) {
        // Closed after this handler returns: the source is still emitting.
        QMetaObject::invokeMethod(
            this,
            [this] {
                Q_EMIT sessionClosed();
                // Because `this` is the context object, the queued call is dropped if the page is
                // destroyed before it runs.
                if (Navigator* navigator = Navigator::of(this))
                    navigator->popUntilRemoved(this);
            },
            Qt::QueuedConnection);
    }
}

void LogbookPage::fillSchedules(const Ledger& ledger)
{
    // Copied so that sorting leaves the ledger untouched. The sort is stable, latest date first,
    // so same-day deliveries keep ledger order.
    std::vector<SchedulePtr> schedules = ledger.schedules();
    std::stable_sort(schedules.begin(), schedules.end(),
                     [](const SchedulePtr& a, const SchedulePtr& b) { return a->date() > b->date(); });
    QStringList texts;
    QStringList ids;
    QStringList periods;
    for (const SchedulePtr& s : schedules) {
        ids << QString::fromStdString(s->id());
        texts << scheduleText(*s);
        // An empty period marks a live delivery; chooseEntry tests exactly this.
        periods << QString();
    }
    // The archived months after the live deliveries, latest first.
    for (auto month = archivedMonths_.rbegin(); month != archivedMonths_.rend(); ++month) {
        ids << QString();
        texts << archivedMonthText(*month);
        periods << QString::fromStdString(*month);
    }
    replaceItems(schedule_, texts, ids, periods);
    // Today's delivery (or the nearest coming one, else the last past one) when none is chosen
    // yet, or when the chosen one is gone.
    if (!schedules.empty() && (!selected_ || !ids.contains(*selected_))) {
        const SchedulePtr first = initialLogbookSchedule(schedules, businessDay(now_()));
        selected_ = QString::fromStdString(first->id());
    }
    // Without a live delivery nothing is selected, even when archived months are listed.
    if (schedules.empty())
        selected_.reset();
    // Setting the index emits nothing. An index of −1, for a period or id not in the list, clears
    // the shown entry.
    const QSignalBlocker blocker(schedule_);
    // An open archived month wins over the live selection. selected_ is kept, so leaving the
    // archive returns to the same delivery.
    if (archivePeriod_)
        schedule_->setCurrentIndex(periods.indexOf(QString::fromStdString(*archivePeriod_)));
    else if (selected_)
        schedule_->setCurrentIndex(ids.indexOf(*selected_));
}

void LogbookPage::fillArchiveSchedules()
{
    QStringList texts;
    QStringList ids;
    // While loading or after a failure the list is empty, so the box never keeps deliveries of an
    // earlier month.
    if (archiveState_ == ArchiveState::shown && archiveView_) {
        for (const SchedulePtr& s : archiveView_->schedules) {
            ids << QString::fromStdString(s->id());
            texts << scheduleText(*s);
        }
    }
    replaceItems(archiveSchedule_, texts, ids);
    const QSignalBlocker blocker(archiveSchedule_);
    // A null archiveSelected_, or an id that is no longer listed, gives −1 and no entry is shown.
    archiveSchedule_->setCurrentIndex(archiveSelected_ ? ids.indexOf(*archiveSelected_) : -1);
}

void LogbookPage::fillExportScopes()
{
    QStringList texts{QStringLiteral("Data berjalan (belum diarsipkan)"),
                      QStringLiteral("Semua (termasuk arsip)")};
    // The empty id stands for the live ledger; exportScope() returns it, and perform then exports
    // without reading archives.
    QStringList ids{QString(), QString::fromLatin1(everythingScope.data(), everythingScope.size())};
    for (auto month = archivedMonths_.rbegin(); month != archivedMonths_.rend(); ++month) {
        texts << archivedMonthText(*month);
        ids << QString::fromStdString(*month);
    }
    // Read before the entries are replaced, so the operator's scope survives a rebuild. A scope
    // that disappeared falls back to index 0, the live data.
    const QString chosen = exportScope_->currentData().toString();
    replaceItems(exportScope_, texts, ids);
    const QSignalBlocker blocker(exportScope_);
    exportScope_->setCurrentIndex(std::max<qsizetype>(0, ids.indexOf(chosen)));
}

std::string LogbookPage::exportScope() const
{
    // Without archives the scope box is hidden, and the export is always of the live ledger
    // whatever the box holds.
    return source_->archives() ? exportScope_->currentData().toString().toStdString() : std::string();
}

std::optional<LogbookPage::Target> LogbookPage::target() const
{
    // Inside an archived month only the archive view counts. Until it is shown and one of its
    // deliveries is chosen there is no target, even though a live delivery stays selected.
    if (archivePeriod_) {
        if (archiveState_ != ArchiveState::shown || !archiveView_ || !archiveSelected_)
            return std::nullopt;
        const LedgerPtr& ledger = archiveView_->ledger;
        // findSchedule is asked first, so schedule() below is only called for an id that the
        // ledger holds.
        if (!ledger->findSchedule(archiveSelected_->toStdString()))
            return std::nullopt;
        return Target{ledger, ledger->schedule(archiveSelected_->toStdString())};
    }
    const LedgerPtr ledger = source_->ledger();
    // Live path: no ledger, no selection, or a selected delivery that no longer exists all give no
    // target.
    if (!ledger || !selected_ || !ledger->findSchedule(selected_->toStdString()))
        return std::nullopt;
    return Target{ledger, ledger->schedule(selected_->toStdString())};
}

void LogbookPage::chooseEntry(int index)
{
    // Entries with a period are archived months; live entries have none.
    const QString period = schedule_->itemData(index, periodRole).toString();
    if (period.isEmpty()) {
        // Leaving the archive also bumps archiveRequest_, so an archive read still in flight drops
        // its result.
        leaveArchive();
        selected_ = schedule_->itemData(index).toString();
    } else if (archivePeriod_ != period.toStdString() || archiveState_ == ArchiveState::failed) {
        // Choosing the month that is already open does nothing, except after a failure, where
        // choosing it again retries. openArchive rebuilds the page itself, so this path returns
        // before the rebuild below.
        openArchive(period.toStdString());
        return;
    }
    rebuild();
}

void LogbookPage::leaveArchive()
{
    // Any pending openArchive compares its request number with this counter after its waits, and
    // gives up when they differ.
    ++archiveRequest_;
    archivePeriod_.reset();
    archiveState_ = ArchiveState::none;
    archiveCode_.clear();
    archive_.reset();
    archiveView_.reset();
    archiveSelected_.reset();
}

void LogbookPage::retryArchive()
{
    // A failed archive and a failed month list can both be pending; one press of the single retry
    // button retries each of them.
    if (archivePeriod_ && archiveState_ == ArchiveState::failed)
        openArchive(*archivePeriod_);
    // monthsCode_ is non-empty only after the month list could not be read.
    if (!monthsCode_.empty())
        loadMonths();
}

QCoro::Task<> LogbookPage::loadMonths()
{
    // Guards the page across the wait for the server's answer.
    QPointer<LogbookPage> self(this);
    const std::shared_ptr<LedgerArchives> archives = source_->archives();
    // A source without archives has no months, so the lists show live data only.
    if (!archives)
        co_return;
    // Months already known are listed at once; the server's answer replaces them when it comes.
    if (const auto known = archives->knownMonths())
        archivedMonths_ = *known;
    // Clearing the code hides the list failure message while the list is asked again.
    monthsCode_.clear();
    rebuild();
    auto asking = archives->months();
    const ArchivedMonths answer = co_await std::move(asking);
    if (!self)
        co_return;
    // On failure the earlier known months stay listed, and the code selects the message from
    // archiveListMessage.
    if (answer.code.empty()) {
        archivedMonths_ = answer.periods;
    } else {
        qCInfo(logLogbook) << "archived months not listed:" << answer.code.c_str();
        monthsCode_ = answer.code;
    }
    rebuild();
}

QCoro::Task<> LogbookPage::openArchive(std::string period)
{
    QPointer<LogbookPage> self(this);
    const std::shared_ptr<LedgerArchives> archives = source_->archives();
    if (!archives)
        co_return;
    // Drops any previous archive and bumps archiveRequest_, so the number copied just below
    // belongs to this call alone.
    leaveArchive();
    const int request = archiveRequest_;
    archivePeriod_ = period;
    // The rebuild now shows the loading row with the month's label and empties the archive
    // delivery list.
    archiveState_ = ArchiveState::loading;
    rebuild();
    auto opening = archives->open(period);
    const ArchiveRead read = co_await std::move(opening);
    // Dropped when the page is gone or the operator chose something else meanwhile.
    if (!self || request != archiveRequest_ || !allowed())
        co_return;
    std::string code = read.code;
    std::optional<ArchivedMonthView> view;
    if (code.empty()) {
        try {
            // The live ledger and the archive are captured by value, so the pool job never reads
            // page fields.
            const LedgerPtr live = source_->ledger();
            const LedgerPtr archive = read.ledger;
            // The merge runs on the compute pool, off the GUI thread; an exception it throws
            // surfaces at the co_await and is caught below.
            auto building = runOn(
                computePool(), [live, archive, period] { return archivedMonthView(*live, archive, period); });
            view = co_await std::move(building);
        } catch (...) {
            // An archive that does not join the live ledger: the month is shown as not readable.
            code = loggedCode();
            qCWarning(logLogbook) << "archived month not joined:" << code.c_str();
        }
        // Checked again, because the pool job was another wait during which the page, the choice
        // or access could change.
        if (!self || request != archiveRequest_ || !allowed())
            co_return;
    } else {
        qCInfo(logLogbook) << "archived month not read:" << code.c_str();
    }
    // A failed read keeps archivePeriod_, so the drop-down still shows the month and retryArchive
    // can reopen it.
    if (!code.empty()) {
        archiveState_ = ArchiveState::failed;
        archiveCode_ = code;
    } else {
        archiveState_ = ArchiveState::shown;
        archive_ = read.ledger;
        archiveView_ = std::move(view);
        // The first archive delivery is picked by the same rule as live ones. With no deliveries
        // in the month, archiveSelected_ stays empty and target() gives none.
        if (const SchedulePtr first = initialLogbookSchedule(archiveView_->schedules, businessDay(now_())))
            archiveSelected_ = QString::fromStdString(first->id());
    }
    rebuild();
}

QCoro::Task<std::vector<LedgerPtr>> LogbookPage::readArchives(std::string scope)
{
    QPointer<LogbookPage> self(this);
    const std::shared_ptr<LedgerArchives> archives = source_->archives();
    if (!archives)
        throw LogbookFailure(logbookCodes::SESSION_CHANGED);
    // A single-month scope reads just that archive; the everything scope replaces the list with
    // all months from the server.
    std::vector<std::string> periods{scope};
    if (scope == everythingScope) {
        auto asking = archives->months();
        const ArchivedMonths months = co_await std::move(asking);
        if (!self)
            throw LogbookFailure(logbookCodes::SESSION_CHANGED);
        // A list failure aborts the export with the list's code. run() catches ArchiveUnavailable
        // and shows archiveExportMessage.
        if (!months.code.empty())
            throw ArchiveUnavailable(months.code);
        periods = months.periods;
    }
    std::vector<LedgerPtr> read;
    for (std::size_t i = 0; i < periods.size(); ++i) {
        // For example, "Membuka arsip 2 dari 5…" appears beside the export buttons, since
        // statusGroup_ is exports and the page is busy.
        progressText_ = QStringLiteral("Membuka arsip %1 dari %2…").arg(i + 1).arg(periods.size());
        showStatus();
        auto opening = archives->open(periods[i]);
        const ArchiveRead one = co_await std::move(opening);
        if (!self)
            throw LogbookFailure(logbookCodes::SESSION_CHANGED);
        // The first unreadable month stops the export, and the archives read so far are discarded
        // with the exception.
        if (!one.code.empty())
            throw ArchiveUnavailable(one.code);
        read.push_back(one.ledger);
    }
    progressText_.clear();
    co_return read;
}

void LogbookPage::rebuild()
{
    // With access closed only the closed text is shown, and no other widget is touched.
    const bool open = allowed();
    body_->setCurrentIndex(open ? 1 : 0);
    if (!open)
        return;
    // Not null here, since allowed() has just checked it.
    const LedgerPtr ledger = source_->ledger();
    // The lists are filled first, because the states below read their counts and target().
    fillSchedules(*ledger);
    fillArchiveSchedules();
    fillExportScopes();

    // The bar shows while the identity loads or an action runs, and otherwise only keeps its
    // place.
    progress_->setVisible(loading_ || busy_);
    error_->setVisible(loadFailed_);

    // Archived months count as choices too, so the hint shows only when there is neither a
    // delivery nor a month.
    const bool hasChoices = schedule_->count() > 0;
    noSchedules_->setVisible(!hasChoices);
    schedule_->setEnabled(!busy_ && hasChoices);

    archiveLoading_->setVisible(archiveState_ == ArchiveState::loading);
    // The label is updated whenever a month is chosen, but its row is only visible while loading.
    if (archivePeriod_)
        archiveLoadingText_->setText(QStringLiteral("Membuka arsip %1…").arg(periodLabel(*archivePeriod_)));
    // A failed archive open takes precedence over a failed month list, so only one message shows,
    // under the one retry button.
    const QString archiveText = archiveState_ == ArchiveState::failed ? archiveOpenMessage(archiveCode_)
                                : !monthsCode_.empty()                ? archiveListMessage(monthsCode_)
                                                                      : QString();
    archiveMessage_->setText(archiveText);
    archiveMessageRow_->setVisible(!archiveText.isEmpty());
    archiveRetry_->setEnabled(!busy_);
    archiveBox_->setVisible(archiveState_ == ArchiveState::shown);
    archiveSchedule_->setEnabled(!busy_ && archiveSchedule_->count() > 0);
    exportScopeBox_->setVisible(source_->archives() != nullptr);
    exportScope_->setEnabled(!busy_);

    // The fields stay closed until the identity has loaded, so a save cannot overwrite a stored
    // identity that was never read.
    const bool identityEditable = identityLoaded_ && !busy_;
    for (QLineEdit* edit : {name_, registration_, address_, supplier_})
        edit->setEnabled(identityEditable);
    saveIdentity_->setEnabled(identityEditable);

    const std::optional<Target> chosen = target();
    pageCount_->setVisible(chosen.has_value());
    if (chosen) {
        // A whole document is built only to count units and pages. For example, 17 units on a
        // quota of 20 give 20 rows and 2 pages.
        const LogbookDocument document(identityInUse(), chosen->ledger, chosen->schedule);
        pageCount_->setText(QStringLiteral("%1 pesanan · kuota %2 tabung · %3 halaman A4")
                                .arg(document.units().size())
                                .arg(chosen->schedule->quota())
                                .arg(document.pageCount()));
    }
    // loading_ holds back PDF actions and exports until the identity load has finished.
    const bool pdfEnabled = chosen.has_value() && !busy_ && !loading_;
    preview_->setEnabled(pdfEnabled);
    savePdf_->setEnabled(pdfEnabled);
    print_->setEnabled(pdfEnabled);
    // The print button is armed only while a PDF can be made, and disarmed otherwise.
    if (pdfEnabled)
        print_->setAction([this] { run(Action::print); });
    else
        print_->setAction({});
    exportCsv_->setEnabled(!busy_ && !loading_);
    exportJson_->setEnabled(!busy_ && !loading_);
    showStatus();
}

LogbookPage::Group LogbookPage::groupOf(Action action)
{
    // Each action's outcome appears on the status line of its group.
    switch (action) {
    case Action::saveIdentity:
        return Group::identity;
    case Action::preview:
    case Action::print:
    case Action::savePdf:
        return Group::logbook;
    case Action::exportCsv:
    case Action::exportJson:
        return Group::exports;
    }
    // Reached only for a value outside the enumerators.
    return Group::none;
}

void LogbookPage::showStatus()
{
    // While an archived month is read or cannot be read, its own lines above say so.
    const bool noSchedule =
        !target() && (archiveState_ == ArchiveState::none || archiveState_ == ArchiveState::shown);
    // The no-schedule hint is suppressed while an archived month loads or failed, because its own
    // rows explain it. For example, a month still loading has no target but gets no hint.
    const std::pair<Group, QLabel*> lines[] = {{Group::identity, identityStatus_},
                                               {Group::logbook, logbookStatus_},
                                               {Group::exports, exportStatus_}};
    for (const auto& [group, line] : lines) {
        QString text;
        TextRole role = TextRole::body;
        // Precedence per line: progress while busy, then the error, then the success text, then
        // the hint. Only the line of statusGroup_ shows action texts.
        if (group == statusGroup_ && busy_ && !progressText_.isEmpty()) {
            text = progressText_;
            role = TextRole::bodySmall;
        } else if (group == statusGroup_ && !errorText_.isEmpty()) {
            text = errorText_;
            role = TextRole::error;
        } else if (group == statusGroup_ && !successText_.isEmpty()) {
            text = successText_;
        } else if (group == Group::logbook && noSchedule) {
            text = QStringLiteral("Belum ada jadwal untuk dicetak.");
            role = TextRole::bodySmall;
        }
        setTextRole(line, role);
        // A line with nothing to show gets empty text but keeps its fixed height.
        line->setText(text);
    }
}

QCoro::Task<> LogbookPage::loadIdentity()
{
    QPointer<LogbookPage> self(this);
    std::optional<PrintIdentity> identity;
    // The failure is recorded and handled after the self check, so nothing is touched on a page
    // that was destroyed during the load.
    bool failed = false;
    try {
        auto loading = store_->load();
        identity = co_await std::move(loading);
    } catch (...) {
        // The page says the identity could not be loaded and keeps its fields closed.
        qCWarning(logLogbook) << "print identity not loaded:" << loggedCode().c_str();
        failed = true;
    }
    // The page may have been destroyed while the store was read.
    if (!self)
        co_return;
    if (failed) {
        // If the session closed meanwhile, nothing is shown; the closed body covers the page.
        if (allowed()) {
            errorText_ = loadFailureText;
            loadFailed_ = true;
        }
    } else if (allowed()) {
        // With no stored identity, the name starts as the business name and the other fields start
        // empty.
        const PrintIdentity shown =
            identity ? *identity : PrintIdentity(source_->account().businessName.toStdString(), {}, {}, {});
        name_->setText(QString::fromStdString(shown.name()));
        registration_->setText(QString::fromStdString(shown.registration()));
        address_->setText(QString::fromStdString(shown.address()));
        supplier_->setText(QString::fromStdString(shown.supplier()));
        // Only now do the fields and the save button open.
        identityLoaded_ = true;
    }
    // Cleared on failure too, so PDF actions and exports are not held back forever.
    loading_ = false;
    rebuild();
}

QCoro::Task<> LogbookPage::run(Action action)
{
    // One action at a time: a click while busy, or after access is lost, is ignored.
    if (busy_ || !allowed())
        co_return;
    QPointer<LogbookPage> self(this);
    // The previous action's texts go at once, so its outcome disappears as soon as a new action
    // starts.
    errorText_.clear();
    successText_.clear();
    progressText_.clear();
    statusGroup_ = groupOf(action);
    // The scope is handed busy_ and rebuild, so the enabled states follow the busy flag while the
    // action runs.
    const BusyScope busy(this, busy_, [this] { rebuild(); });
    bool done = false;
    bool failed = false;
    std::string archiveCode;
    try {
        auto performing = perform(action);
        done = co_await std::move(performing);
    } catch (const ArchiveUnavailable& failure) {
        // The export needed an archive that could not be read: nothing was written, and the page
        // says why.
        qCWarning(logLogbook) << "archive not read for export:" << failure.code().c_str();
        archiveCode = failure.code();
    } catch (...) {
        // The page shows its failure text; the log keeps the code.
        qCWarning(logLogbook) << "logbook action failed:" << loggedCode().c_str();
        failed = true;
    }
    // If the page was destroyed during the action, nothing more is touched.
    if (!self)
        co_return;
    progressText_.clear();
    // Outcome texts are set only while access holds; otherwise the closed body is shown anyway.
    if (allowed()) {
        if (!archiveCode.empty()) {
            errorText_ = archiveExportMessage(archiveCode);
        } else if (failed) {
            errorText_ = failureText;
        } else if (done) {
            // Reached only when done is true; a cancelled or refused action leaves the line empty.
            switch (action) {
            case Action::saveIdentity:
                successText_ = QStringLiteral("Identitas cetak disimpan.");
                break;
            case Action::print:
                successText_ = QStringLiteral("Dokumen diteruskan ke layanan cetak.");
                break;
            case Action::savePdf:
                successText_ = QStringLiteral("PDF disimpan.");
                break;
            case Action::exportCsv:
                successText_ = QStringLiteral("CSV disimpan.");
                break;
            case Action::exportJson:
                successText_ = QStringLiteral("JSON disimpan.");
                break;
            // Preview leaves done false, so it never gets a success text.
            case Action::preview:
                break;
            }
        }
    }
}

QCoro::Task<bool> LogbookPage::perform(Action action)
{
    // Every value a co_await needs is a named local: g++ 12 may destroy temporaries of a
    // co_await expression twice.
    const std::shared_ptr<LogbookOutput> output = output_;
    // The check is handed to the dialog and the services, so they can test access on their own
    // after waits.
    const AccessCheck allowed = accessCheck();
    bool done = false;
    switch (action) {
    case Action::saveIdentity: {
        const PrintIdentity identity = identityInUse();
        // A failing save throws into run(), which then shows failureText.
        co_await store_->save(identity);
        done = true;
        break;
    }
    case Action::preview: {
        // The PDF is built before the dialog opens; buildPdf throws SESSION_CHANGED when there is
        // no target.
        const QByteArray pdf = buildPdf();
        // Checked again after the build. If access or the target is gone, no dialog opens and done
        // stays false.
        if (!allowed() || !target())
            break;
        QPointer<LogbookPreviewDialog> dialog =
            new LogbookPreviewDialog(pdf, pdfFileName(), output, allowed, this);
        // awaitDialog gets a plain pointer. The QPointer deletes the dialog only if it still
        // exists, because deleting a null pointer does nothing.
        QDialog* shown = dialog.data();
        co_await awaitDialog(shown);
        delete dialog.data();
        break;
    }
    case Action::print: {
        const QByteArray pdf = buildPdf();
        // done is false when the print service was not given the document, for example after the
        // user cancels.
        done = co_await output->printPdf(pdf, allowed);
        break;
    }
    case Action::savePdf: {
        const QByteArray pdf = buildPdf();
        const QString fileName = pdfFileName();
        const QString extension = QStringLiteral("pdf");
        done = co_await output->save(pdf, fileName, extension, allowed);
        break;
    }
    case Action::exportCsv:
    case Action::exportJson: {
        const bool csv = action == Action::exportCsv;
        const std::string_view baseName = csv ? ordersCsvFileName : ledgerJsonFileName;
        // An empty scope means the live ledger, "*" means everything, and any other value is one
        // period key.
        const std::string scope = exportScope();
        QByteArray bytes;
        QString fileName = QString::fromLatin1(baseName.data(), static_cast<qsizetype>(baseName.size()));
        // The live export is encoded right here on the GUI thread, while archive exports are
        // encoded on the compute pool.
        if (scope.empty()) {
            const Ledger& ledger = *source_->ledger();
            bytes = utf8(csv ? exportOrdersCsv(ledger) : exportLedgerJson(ledger));
        } else {
            auto reading = readArchives(scope);
            const std::vector<LedgerPtr> archives = co_await std::move(reading);
            // If access was lost while the archives were read, nothing is saved and done stays
            // false.
            if (!allowed())
                break;
            // Everything is the live ledger joined with every archive (a unit in both places
            // once, the live copy winning); a month is its archive as it was written.
            const LedgerPtr live = source_->ledger();
            const bool everything = scope == everythingScope;
            auto encoding = runOn(computePool(), [live, archives, everything, csv] {
                // A single month is exported as its archive was written. readArchives returned
                // exactly one ledger for it, so front() is that month.
                const LedgerPtr ledger =
                    everything ? BookClosing::mergeForReading(*live, archives) : archives.front();
                return utf8(csv ? exportOrdersCsv(*ledger) : exportLedgerJson(*ledger));
            });
            bytes = co_await std::move(encoding);
            if (!allowed())
                break;
            // For example, the everything scope names the JSON file Korvila-Data-Semua.json.
            fileName = scopedFileName(baseName, scope);
        }
        const QString extension = csv ? QStringLiteral("csv") : QStringLiteral("json");
        // save asks for the path, then checks access again before writing.
        done = co_await output->save(bytes, fileName, extension, allowed);
        break;
    }
    }
    co_return done;
}

QByteArray LogbookPage::buildPdf()
{
    // The target can vanish between the click and this call, so it is checked before any work
    // starts.
    const std::optional<Target> chosen = target();
    if (!allowed() || !chosen)
        throw LogbookFailure(logbookCodes::SESSION_CHANGED);
    const LogbookDocument document(identityInUse(), chosen->ledger, chosen->schedule);
    // Access is checked again after both fonts are loaded, right before the document is built.
    const QByteArray bold = LogbookPdf::boldFontAsset();
    const QByteArray regular = LogbookPdf::regularFontAsset();
    if (!allowed())
        throw LogbookFailure(logbookCodes::SESSION_CHANGED);
    return LogbookPdf::build(document, bold, regular);
}

QString LogbookPage::pdfFileName() const
{
    const std::optional<Target> chosen = target();
    // The file name is empty when there is no target.
    return chosen ? LogbookPdf::fileName(*chosen->schedule) : QString();
}

} // namespace korvila
