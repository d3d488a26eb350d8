#include "logbook/LogbookPage.h"

#include "logbook/LogbookDocument.h"
#include "logbook/LogbookExport.h"
#include "logbook/LogbookFailure.h"
#include "logbook/LogbookPdf.h"
#include "logbook/LogbookPreviewDialog.h"
#include "logbook/SecurePrintIdentityStore.h"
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

const QString failureText = QStringLiteral("Belum berhasil. Periksa pilihan file/printer lalu coba lagi.");
const QString loadFailureText = QStringLiteral(
    "Identitas cetak tersimpan belum dapat dibuka. Data tidak ditimpa. Coba buka kembali halaman ini.");

QLabel* label(const QString& text, QWidget* parent, TextRole role = TextRole::body)
{
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    setTextRole(l, role);
    return l;
}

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
    l->setFixedHeight(44);
    return l;
}

QByteArray utf8(const std::string& text)
{
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::string trimmedText(const QLineEdit* edit)
{
    return edit->text().trimmed().toStdString();
}

} // namespace

LogbookPage::LogbookPage(std::shared_ptr<LogbookSource> source, std::shared_ptr<SecureStore> store,
                         std::shared_ptr<LogbookOutput> output, QWidget* parent, Clock now)
    : QWidget(parent), source_(std::move(source)), secureStore_(std::move(store)), output_(std::move(output)),
      now_(now ? std::move(now) : Clock(systemNow))
{
    setObjectName(QStringLiteral("logbook-page"));
    store_ = std::make_unique<SecurePrintIdentityStore>(secureStore_, source_->account().serverAddress,
                                                        source_->account().businessId);
    buildUi();
    connect(source_.get(), &LogbookSource::changed, this, &LogbookPage::sourceChanged);
    rebuild();
    loadIdentity();
}

LogbookPage::~LogbookPage() = default;

void LogbookPage::buildUi()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* bar = new AppBar(QStringLiteral("Cetak & ekspor"), this);
    connect(bar, &AppBar::backClicked, this, [this] {
        if (Navigator* navigator = Navigator::of(this))
            navigator->popUntilRemoved(this);
    });
    bar->showBackButton();
    outer->addWidget(bar);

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
    schedule_->setPlaceholderText(QStringLiteral("Belum ada jadwal penyaluran"));
    scheduleLayout->addWidget(schedule_);
    list->addWidget(scheduleBox_);
    // Why the drop-down is empty and the logbook buttons cannot be used.
    noSchedules_ =
        label(QStringLiteral("Buat jadwal penyaluran terlebih dahulu."), column, TextRole::bodySmall);
    noSchedules_->setObjectName(QStringLiteral("print-no-schedules"));
    list->addWidget(noSchedules_);
    connect(schedule_, &QComboBox::activated, this, [this](int index) {
        selected_ = schedule_->itemData(index).toString();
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
    for (QLineEdit* edit : {name_, registration_, address_, supplier_})
        connect(edit, &QLineEdit::textEdited, this, &LogbookPage::rebuild);
    saveIdentity_ = new QPushButton(QStringLiteral("Simpan identitas cetak"), column);
    saveIdentity_->setObjectName(QStringLiteral("save-print-identity"));
    setButtonKind(saveIdentity_, ButtonKind::tonal);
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

bool LogbookPage::allowed() const
{
    return !source_->closed() && source_->ledger() != nullptr;
}

AccessCheck LogbookPage::accessCheck() const
{
    QPointer<const LogbookPage> self(this);
    return [self] { return self && self->allowed(); };
}

PrintIdentity LogbookPage::identityInUse() const
{
    return PrintIdentity(trimmedText(name_), trimmedText(registration_), trimmedText(address_),
                         trimmedText(supplier_));
}

void LogbookPage::sourceChanged()
{
    rebuild();
    if (source_->closed()) {
        // Closed after this handler returns: the source is still emitting.
        QMetaObject::invokeMethod(
            this,
            [this] {
                Q_EMIT sessionClosed();
                if (Navigator* navigator = Navigator::of(this))
                    navigator->popUntilRemoved(this);
            },
            Qt::QueuedConnection);
    }
}

void LogbookPage::fillSchedules(const Ledger& ledger)
{
    std::vector<SchedulePtr> schedules = ledger.schedules();
    std::stable_sort(schedules.begin(), schedules.end(),
                     [](const SchedulePtr& a, const SchedulePtr& b) { return a->date() > b->date(); });
    QStringList texts;
    QStringList ids;
    for (const SchedulePtr& s : schedules) {
        ids << QString::fromStdString(s->id());
        texts << QStringLiteral("%1 · %2 tabung")
                     .arg(QString::fromStdString(calendarDate(s->date())))
                     .arg(s->quota());
    }
    QStringList shownIds;
    QStringList shownTexts;
    for (int i = 0; i < schedule_->count(); ++i) {
        shownIds << schedule_->itemData(i).toString();
        shownTexts << schedule_->itemText(i);
    }
    if (ids != shownIds || texts != shownTexts) {
        const QSignalBlocker blocker(schedule_);
        schedule_->clear();
        for (int i = 0; i < ids.size(); ++i)
            schedule_->addItem(texts[i], ids[i]);
    }
    // Today's delivery (or the nearest coming one, else the last past one) when none is chosen
    // yet, or when the chosen one is gone.
    if (!ids.isEmpty() && (!selected_ || !ids.contains(*selected_))) {
        const SchedulePtr first = initialLogbookSchedule(schedules, businessDay(now_()));
        selected_ = QString::fromStdString(first->id());
    }
    if (ids.isEmpty())
        selected_.reset();
    if (selected_) {
        const QSignalBlocker blocker(schedule_);
        schedule_->setCurrentIndex(ids.indexOf(*selected_));
    }
}

void LogbookPage::rebuild()
{
    const bool open = allowed();
    body_->setCurrentIndex(open ? 1 : 0);
    if (!open)
        return;
    const LedgerPtr ledger = source_->ledger();
    fillSchedules(*ledger);

    progress_->setVisible(loading_ || busy_);
    error_->setVisible(loadFailed_);

    const bool hasSchedules = !ledger->schedules().empty();
    noSchedules_->setVisible(!hasSchedules);
    schedule_->setEnabled(!busy_ && hasSchedules);

    const bool identityEditable = identityLoaded_ && !busy_;
    for (QLineEdit* edit : {name_, registration_, address_, supplier_})
        edit->setEnabled(identityEditable);
    saveIdentity_->setEnabled(identityEditable);

    const Schedule* schedule = selected_ ? ledger->findSchedule(selected_->toStdString()) : nullptr;
    pageCount_->setVisible(schedule != nullptr);
    if (schedule) {
        const LogbookDocument document(identityInUse(), ledger, ledger->schedule(schedule->id()));
        pageCount_->setText(QStringLiteral("%1 pesanan · kuota %2 tabung · %3 halaman A4")
                                .arg(document.units().size())
                                .arg(schedule->quota())
                                .arg(document.pageCount()));
    }
    const bool pdfEnabled = schedule != nullptr && !busy_ && !loading_;
    preview_->setEnabled(pdfEnabled);
    savePdf_->setEnabled(pdfEnabled);
    print_->setEnabled(pdfEnabled);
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
    return Group::none;
}

void LogbookPage::showStatus()
{
    const LedgerPtr ledger = source_->ledger();
    const bool noSchedule = !ledger || !selected_ || !ledger->findSchedule(selected_->toStdString());
    const std::pair<Group, QLabel*> lines[] = {{Group::identity, identityStatus_},
                                               {Group::logbook, logbookStatus_},
                                               {Group::exports, exportStatus_}};
    for (const auto& [group, line] : lines) {
        QString text;
        TextRole role = TextRole::body;
        if (group == statusGroup_ && !errorText_.isEmpty()) {
            text = errorText_;
            role = TextRole::error;
        } else if (group == statusGroup_ && !successText_.isEmpty()) {
            text = successText_;
        } else if (group == Group::logbook && noSchedule) {
            text = QStringLiteral("Belum ada jadwal untuk dicetak.");
            role = TextRole::bodySmall;
        }
        setTextRole(line, role);
        line->setText(text);
    }
}

QCoro::Task<> LogbookPage::loadIdentity()
{
    QPointer<LogbookPage> self(this);
    std::optional<PrintIdentity> identity;
    bool failed = false;
    try {
        auto loading = store_->load();
        identity = co_await std::move(loading);
    } catch (...) {
        // The page says the identity could not be loaded and keeps its fields closed.
        qCWarning(logLogbook) << "print identity not loaded:" << loggedCode().c_str();
        failed = true;
    }
    if (!self)
        co_return;
    if (failed) {
        if (allowed()) {
            errorText_ = loadFailureText;
            loadFailed_ = true;
        }
    } else if (allowed()) {
        const PrintIdentity shown =
            identity ? *identity : PrintIdentity(source_->account().businessName.toStdString(), {}, {}, {});
        name_->setText(QString::fromStdString(shown.name()));
        registration_->setText(QString::fromStdString(shown.registration()));
        address_->setText(QString::fromStdString(shown.address()));
        supplier_->setText(QString::fromStdString(shown.supplier()));
        identityLoaded_ = true;
    }
    loading_ = false;
    rebuild();
}

QCoro::Task<> LogbookPage::run(Action action)
{
    if (busy_ || !allowed())
        co_return;
    QPointer<LogbookPage> self(this);
    errorText_.clear();
    successText_.clear();
    statusGroup_ = groupOf(action);
    const BusyScope busy(this, busy_, [this] { rebuild(); });
    bool done = false;
    bool failed = false;
    try {
        auto performing = perform(action);
        done = co_await std::move(performing);
    } catch (...) {
        // The page shows its failure text; the log keeps the code.
        qCWarning(logLogbook) << "logbook action failed:" << loggedCode().c_str();
        failed = true;
    }
    if (!self)
        co_return;
    if (allowed()) {
        if (failed) {
            errorText_ = failureText;
        } else if (done) {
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
    const AccessCheck allowed = accessCheck();
    bool done = false;
    switch (action) {
    case Action::saveIdentity: {
        const PrintIdentity identity = identityInUse();
        co_await store_->save(identity);
        done = true;
        break;
    }
    case Action::preview: {
        const QByteArray pdf = buildPdf();
        if (!allowed() || !selected_)
            break;
        QPointer<LogbookPreviewDialog> dialog =
            new LogbookPreviewDialog(pdf, pdfFileName(), output, allowed, this);
        QDialog* shown = dialog.data();
        co_await awaitDialog(shown);
        delete dialog.data();
        break;
    }
    case Action::print: {
        const QByteArray pdf = buildPdf();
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
        const Ledger& ledger = *source_->ledger();
        const QByteArray bytes = utf8(csv ? exportOrdersCsv(ledger) : exportLedgerJson(ledger));
        const QString fileName =
            QString::fromLatin1(csv ? ordersCsvFileName.data() : ledgerJsonFileName.data());
        const QString extension = csv ? QStringLiteral("csv") : QStringLiteral("json");
        done = co_await output->save(bytes, fileName, extension, allowed);
        break;
    }
    }
    co_return done;
}

QByteArray LogbookPage::buildPdf()
{
    const LedgerPtr ledger = source_->ledger();
    if (!allowed() || !ledger || !selected_)
        throw LogbookFailure(logbookCodes::SESSION_CHANGED);
    const LogbookDocument document(identityInUse(), ledger, ledger->schedule(selected_->toStdString()));
    const QByteArray bold = LogbookPdf::boldFontAsset();
    const QByteArray regular = LogbookPdf::regularFontAsset();
    if (!allowed())
        throw LogbookFailure(logbookCodes::SESSION_CHANGED);
    return LogbookPdf::build(document, bold, regular);
}

QString LogbookPage::pdfFileName() const
{
    const LedgerPtr ledger = source_->ledger();
    const Schedule* schedule = ledger && selected_ ? ledger->findSchedule(selected_->toStdString()) : nullptr;
    return schedule ? LogbookPdf::fileName(*schedule) : QString();
}

} // namespace korvila
