/*
 * Builds the settings tab out of cards and keeps them in step with the page's WorkspaceContext.
 * Buttons forward to the page's actions, and refresh reads the sync choice, the ledger and the
 * write permission back into texts and enabled states. The monthly NIK limit is read and written
 * through a SecureNikLimit store keyed by server address and business, and nikLimitBusy_ keeps a
 * load and a save from overlapping. The close-books row counts the closer's qualifying months once
 * per ledger, asks for confirmation, then runs the closer, whose progressed signal redraws the
 * row.
 */
#include "workspace/SettingsTab.h"

#include "platform/Logging.h"
#include "session/BookCloser.h"
#include "session/SyncPreferences.h"
#include "ui/AboutKorvilaPanel.h"
#include "ui/Icons.h"
#include "ui/KorvilaTheme.h"
#include "ui/SupportPanel.h"
#include "workspace/OrderDialogSupport.h"
#include "workspace/WorkspaceContext.h"
#include "workspace/WorkspaceMessages.h"
#include "workspace/WorkspacePanels.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace korvila {

namespace {

// A row button: icon, title and subtitle, the whole row pressable.
QPushButton* rowButton(QWidget* parent, const QString& icon, const QString& title, QLabel*& subtitle,
                       const QString& trailingIcon = {})
{
    // The subtitle label is handed back through `subtitle`, so the caller can fill it now or keep
    // the pointer and change it later, as the default-quota and close-books rows do.
    auto* button = new QPushButton(parent);
    setButtonKind(button, ButtonKind::text);
    button->setMinimumHeight(64);
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(8, 6, 8, 6);
    auto* iconLabel = new QLabel(button);
    iconLabel->setPixmap(korvilaIcon(icon, KorvilaColors::brand).pixmap(24, 24));
    row->addWidget(iconLabel);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(coloredLabel(title, KorvilaColors::ink, 15, 700, button));
    subtitle = coloredLabel({}, KorvilaColors::mutedInk, 12, 400, button);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    // The trailing icon is added only when a name is given; an empty name gives a row with no icon
    // on the right.
    if (!trailingIcon.isEmpty()) {
        auto* trailing = new QLabel(button);
        trailing->setPixmap(korvilaIcon(trailingIcon, KorvilaColors::outline).pixmap(20, 20));
        row->addWidget(trailing);
    }
    // Every label inside the button lets mouse events pass through to the button beneath. Without
    // this, a press on the icon or the text would land on the label and the row would not click.
    for (QLabel* label : button->findChildren<QLabel*>()) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    return button;
}

} // namespace

// `page` must not be null here: the support panel, the about panel and the secure store are all
// taken from it. The button handlers check page_ again when they run.
SettingsTab::SettingsTab(WorkspaceContext* page, QWidget* parent) : QWidget(parent), page_(page)
{
    setObjectName(QStringLiteral("settings-tab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto* sync = new WorkspaceCard(this);
    sync->column()->addWidget(
        coloredLabel(QStringLiteral("Sinkronisasi"), KorvilaColors::ink, 19, 700, sync));
    auto* intro =
        coloredLabel(QStringLiteral("Data otomatis dimuat saat membuka aplikasi. Pilih seberapa sering data "
                                    "dimuat ulang setelah itu."),
                     KorvilaColors::ink, 14, 400, sync);
    intro->setWordWrap(true);
    sync->column()->addWidget(intro);
    sync->column()->addWidget(
        coloredLabel(QStringLiteral("Muat ulang data"), KorvilaColors::mutedInk, 12, 600, sync));
    // Entries are added in the order of syncIntervals, so a combo index is also an index into
    // syncIntervals, both in the handler below and in refresh.
    interval_ = new QComboBox(sync);
    interval_->setObjectName(QStringLiteral("sync-interval"));
    // The placeholder shows while no entry is current; refresh sets the current index from the
    // page's stored choice.
    interval_->setPlaceholderText(QStringLiteral("Memuat pilihan…"));
    for (const SyncInterval interval : syncIntervals) {
        interval_->addItem(syncLabel(interval));
    }
    // activated fires only on a user's choice, so refresh setting the index does not write the
    // choice back. The bounds check drops index -1 and any index past the list.
    connect(interval_, &QComboBox::activated, this, [this](int index) {
        if (page_ && index >= 0 && index < int(syncIntervals.size())) {
            page_->setSyncInterval(syncIntervals[std::size_t(index)]);
        }
    });
    sync->column()->addWidget(interval_);
    auto* note = coloredLabel(
        QStringLiteral("Pilihan disimpan untuk perangkat dan usaha ini. Sinkron otomatis menunggu "
                       "sampai formulir atau preview ditutup, dan berhenti saat aplikasi berada "
                       "di latar belakang."),
        KorvilaColors::mutedInk, 12, 400, sync);
    note->setWordWrap(true);
    sync->column()->addWidget(note);
    // Stays hidden until refresh finds a non-empty preference message on the page.
    preferenceMessage_ = coloredLabel({}, KorvilaColors::danger, 13, 400, sync);
    preferenceMessage_->setObjectName(QStringLiteral("sync-preference-message"));
    preferenceMessage_->setWordWrap(true);
    preferenceMessage_->hide();
    sync->column()->addWidget(preferenceMessage_);
    column->addWidget(sync);

    auto* business = new WorkspaceCard(this);
    business->column()->addWidget(
        coloredLabel(QStringLiteral("Pengaturan usaha"), KorvilaColors::ink, 19, 700, business));
    QLabel* printSubtitle = nullptr;
    printRow_ = rowButton(business, QStringLiteral("print"), QStringLiteral("Cetak logbook & ekspor data"),
                          printSubtitle, QStringLiteral("arrow_forward"));
    printSubtitle->setText(QStringLiteral("PDF, CSV dan JSON"));
    printRow_->setObjectName(QStringLiteral("settings-print-export"));
    connect(printRow_, &QPushButton::clicked, this, [this] {
        if (page_) {
            page_->openPrintPage();
        }
    });
    business->column()->addWidget(printRow_);
    // rowButton fills defaultQuotaText_ through its reference parameter; refresh writes the quota
    // into it later.
    defaultQuota_ = rowButton(business, QStringLiteral("inventory_2"), QStringLiteral("Kuota bawaan"),
                              defaultQuotaText_, QStringLiteral("edit"));
    defaultQuota_->setObjectName(QStringLiteral("default-quota"));
    defaultQuotaText_->setObjectName(QStringLiteral("default-quota-text"));
    connect(defaultQuota_, &QPushButton::clicked, this, [this] {
        if (page_) {
            page_->editDefaultQuota();
        }
    });
    business->column()->addWidget(defaultQuota_);
    addSchedules_ = new QPushButton(korvilaIcon(QStringLiteral("calendar_month"), KorvilaColors::surface),
                                    QStringLiteral("Tambah jadwal penyaluran"), business);
    addSchedules_->setObjectName(QStringLiteral("add-schedules"));
    connect(addSchedules_, &QPushButton::clicked, this, [this] {
        if (page_) {
            page_->addSchedules();
        }
    });
    business->column()->addWidget(addSchedules_, 0, Qt::AlignLeft);

    // The base's own monthly limit per NIK: a warning in the order dialogs, never a refusal.
    business->column()->addSpacing(6);
    business->column()->addWidget(coloredLabel(QStringLiteral("Batas pesanan per NIK per bulan"),
                                               KorvilaColors::mutedInk, 12, 600, business));
    // 0 is the lowest value and is shown as "Tanpa batas", so the box needs no separate control to
    // turn the limit off.
    nikLimitBox_ = new QSpinBox(business);
    nikLimitBox_->setObjectName(QStringLiteral("nik-monthly-limit"));
    nikLimitBox_->setRange(0, maxNikLimit);
    nikLimitBox_->setSpecialValueText(QStringLiteral("Tanpa batas"));
    nikLimitBox_->setSuffix(QStringLiteral(" tabung"));
    nikLimitBox_->setMinimumWidth(180);
    // Typed or stepped with the arrow keys; the theme draws no step buttons for a spin box.
    nikLimitBox_->setButtonSymbols(QAbstractSpinBox::NoButtons);
    // Stays disabled until loadNikLimit finishes. Without a secure store no load runs, so the box
    // stays disabled for good.
    nikLimitBox_->setEnabled(false);
    // editingFinished also fires when focus leaves the box. Comparing with the stored limit skips
    // a save when nothing changed. A value of 0 becomes no limit, so typing 0 while the stored
    // limit is 5 saves no limit, and typing 5 again saves nothing.
    connect(nikLimitBox_, &QSpinBox::editingFinished, this, [this] {
        const int value = nikLimitBox_->value();
        const std::optional<int> limit = value > 0 ? std::optional<int>(value) : std::nullopt;
        if (!nikLimitBusy_ && limit != nikLimit_) {
            saveNikLimit(limit);
        }
    });
    business->column()->addWidget(nikLimitBox_, 0, Qt::AlignLeft);
    auto* limitNote = coloredLabel(
        QStringLiteral("Jumlah pesanan satu NIK dalam sebulan terlihat saat mengisi pesanan. Di atas batas, "
                       "formulir memberi peringatan sebelum menyimpan; pesanan tetap bisa disimpan. Pilihan "
                       "disimpan untuk perangkat dan usaha ini."),
        KorvilaColors::mutedInk, 12, 400, business);
    limitNote->setWordWrap(true);
    business->column()->addWidget(limitNote);
    nikLimitMessage_ = coloredLabel({}, KorvilaColors::danger, 13, 400, business);
    nikLimitMessage_->setObjectName(QStringLiteral("nik-limit-message"));
    nikLimitMessage_->setWordWrap(true);
    nikLimitMessage_->hide();
    business->column()->addWidget(nikLimitMessage_);

    // Closing the books: settled old months move to the server's archive.
    business->column()->addSpacing(6);
    closeBooks_ = rowButton(business, QStringLiteral("receipt_long"), QStringLiteral("Tutup buku bulan lama"),
                            closeBooksText_, QStringLiteral("arrow_forward"));
    closeBooks_->setObjectName(QStringLiteral("close-books"));
    closeBooksText_->setObjectName(QStringLiteral("close-books-text"));
    closeBooksText_->setWordWrap(true);
    // Disabled until refreshCloseBooks finds a closer, a ledger, qualifying months and write
    // permission.
    closeBooks_->setEnabled(false);
    connect(closeBooks_, &QPushButton::clicked, this, [this] { closeBooks(); });
    business->column()->addWidget(closeBooks_);
    column->addWidget(business);

    auto* support = new WorkspaceCard(this);
    support->column()->addWidget(new SupportPanel(SupportContacts::fromBuild(), page->launcher(), support));
    column->addWidget(support);

    // Hidden and empty until refresh obtains a cylinder panel from the page's hook.
    cylinderCard_ = new WorkspaceCard(this);
    cylinderCard_->setObjectName(QStringLiteral("cylinder-panel-full"));
    cylinderCard_->hide();
    column->addWidget(cylinderCard_);

    auto* about = new WorkspaceCard(this);
    about->column()->addWidget(new AboutKorvilaPanel(page->launcher(), about));
    column->addWidget(about);
    column->addStretch(1);

    // Without a secure store there is no limit store: nikLimit_ stays none and both loadNikLimit
    // and saveNikLimit return at once.
    if (page->secureStore()) {
        limitStore_ = std::make_unique<SecureNikLimit>(page->secureStore(), page->session().serverAddress(),
                                                       page->session().businessId());
        loadNikLimit();
    }
}

SettingsTab::~SettingsTab() = default;

QCoro::Task<> SettingsTab::loadNikLimit()
{
    // A load that arrives while a load or a save is running does nothing.
    if (!limitStore_ || nikLimitBusy_) {
        co_return;
    }
    // The tab may be deleted while the read is awaited; the QPointer tells whether members can
    // still be touched afterwards.
    QPointer<SettingsTab> self(this);
    // Setting busy before the await makes editingFinished and saveNikLimit skip until the read
    // ends.
    nikLimitBusy_ = true;
    std::optional<int> loaded;
    bool failed = false;
    try {
        auto loading = limitStore_->load();
        loaded = co_await std::move(loading);
    } catch (...) {
        // The dialogs go on without a limit; the tab says the setting could not be read.
        qCWarning(logWorkspace) << "nik limit not loaded:" << loggedCode().c_str();
        failed = true;
    }
    // If the tab went away during the read, no member is touched and nikLimitBusy_ is left as it
    // is.
    if (!self) {
        co_return;
    }
    nikLimitBusy_ = false;
    // After a failed read `loaded` is still none, so the box shows 0 ("Tanpa batas") and the
    // dialogs run without a limit.
    nikLimit_ = loaded;
    nikLimitBox_->setValue(loaded.value_or(0));
    nikLimitBox_->setEnabled(true);
    nikLimitMessage_->setText(
        failed ? QStringLiteral("Batas per NIK belum dapat dibaca. Pesanan tetap bisa diisi.") : QString());
    nikLimitMessage_->setVisible(failed);
}

// Saves the limit, keeping the box disabled for the whole save, so the value cannot be changed
// again while it is being written.
QCoro::Task<> SettingsTab::saveNikLimit(std::optional<int> limit)
{
    if (!limitStore_ || nikLimitBusy_) {
        co_return;
    }
    QPointer<SettingsTab> self(this);
    nikLimitBusy_ = true;
    nikLimitBox_->setEnabled(false);
    bool saved = false;
    try {
        auto saving = limitStore_->save(limit);
        co_await std::move(saving);
        saved = true;
    } catch (...) {
        // The previous limit stays; the tab says the choice was not saved.
        qCWarning(logWorkspace) << "nik limit not saved:" << loggedCode().c_str();
    }
    if (!self) {
        co_return;
    }
    nikLimitBusy_ = false;
    // Only a successful save replaces nikLimit_. The box is then reset from nikLimit_, so a failed
    // save puts the old value back: with 5 stored and 8 typed, a failure shows 5 again.
    if (saved) {
        nikLimit_ = limit;
    }
    nikLimitBox_->setValue(nikLimit_.value_or(0));
    nikLimitBox_->setEnabled(true);
    nikLimitMessage_->setText(saved ? QString() : QStringLiteral("Pilihan belum tersimpan. Coba lagi."));
    nikLimitMessage_->setVisible(!saved);
}

// Called again whenever the page's state changes; each call rewrites texts and enabled states from
// the page and the given ledger.
void SettingsTab::refresh(const LedgerPtr& ledger, bool canWrite)
{
    if (!page_) {
        return;
    }
    WorkspaceContext& page = *page_;
    // Picks the entry equal to the page's interval. If none matches, the first entry (index 0) is
    // shown.
    int index = 0;
    for (std::size_t i = 0; i < syncIntervals.size(); ++i) {
        if (syncIntervals[i] == page.syncInterval()) {
            index = int(i);
        }
    }
    interval_->setCurrentIndex(index);
    // Disabled while the page is still saving a preference, so a second choice cannot start during
    // that save.
    interval_->setEnabled(!page.preferenceBusy());
    preferenceMessage_->setText(page.preferenceMessage());
    preferenceMessage_->setVisible(!page.preferenceMessage().isEmpty());

    // Printing needs only a ledger and an open session; editing the quota and adding schedules
    // also need `canWrite`.
    printRow_->setEnabled(ledger && !page.session().closed());
    defaultQuotaText_->setText(
        ledger ? QStringLiteral("%1 tabung · untuk jadwal baru").arg(ledger->defaultQuota()) : QString());
    defaultQuota_->setEnabled(ledger && canWrite);
    addSchedules_->setEnabled(ledger && canWrite);

    // The panel is built once, on the first refresh that has a ledger and a hook. If the hook
    // returns null, the next refresh asks again and the card stays hidden until then.
    if (!cylinderPanel_ && ledger && page.hooks().cylinderPanel) {
        cylinderPanel_ = page.hooks().cylinderPanel(&page, false);
        if (cylinderPanel_) {
            cylinderCard_->column()->addWidget(cylinderPanel_);
        }
    }
    cylinderCard_->setVisible(cylinderPanel_ != nullptr);
    refreshCloseBooks();
}

void SettingsTab::setBookCloser(BookCloser* closer)
{
    // Drops every connection from the old closer to this tab, so its progress no longer redraws
    // the row.
    if (closer_) {
        disconnect(closer_, nullptr, this, nullptr);
    }
    closer_ = closer;
    // The months are counted by the closer: count them again for the ledger shown now.
    closedFor_.reset();
    if (closer_) {
        connect(closer_, &BookCloser::progressed, this, &SettingsTab::refreshCloseBooks);
    }
    refreshCloseBooks();
}

// Recounts the qualifying months only when the session's ledger differs from closedFor_. The text
// is the first case that applies, in order: not loaded, running, nothing to close, cannot write,
// ready.
void SettingsTab::refreshCloseBooks()
{
    const LedgerSession* session = page_ ? &page_->session() : nullptr;
    const LedgerPtr ledger = session ? session->ledger() : nullptr;
    if (ledger != closedFor_) {
        closedFor_ = ledger;
        // With no closer the list is empty, which keeps the button disabled.
        closed_ = closer_ ? closer_->qualifyingMonths() : std::vector<std::string>{};
    }
    QString text;
    if (!closer_ || !ledger) {
        text = QStringLiteral("Tersedia setelah data dimuat.");
    } else if (closer_->running()) {
        text = QStringLiteral("Tutup buku sedang berjalan. Lihat kemajuannya di baris koneksi.");
    } else if (closed_.empty()) {
        text = QStringLiteral("Belum ada bulan lama yang selesai semua pesanannya.");
    } else if (!session->canWrite()) {
        text = QStringLiteral("Tunggu sampai penyimpanan selesai dan data terbaru dimuat.");
    } else {
        text = QStringLiteral("%1 bulan siap dipindahkan ke arsip").arg(closed_.size());
    }
    closeBooksText_->setText(text);
    // Without archives (a page built without them) there is nothing to close the books into.
    closeBooks_->setVisible(closer_ != nullptr);
    // asking_ keeps the button disabled while the confirmation question is open, so a second press
    // cannot open another dialog.
    closeBooks_->setEnabled(closer_ && ledger && !closer_->running() && !closed_.empty() && !asking_ &&
                            session->canWrite());
}

// Asks with the list of months counted for the shown ledger, and on yes awaits the closer's run;
// the closer's progressed signal updates this row and the strip during the run.
QCoro::Task<> SettingsTab::closeBooks()
{
    // Returns at once when there is no closer, no qualifying month, or a question already open.
    if (!closer_ || closed_.empty() || asking_) {
        co_return;
    }
    QPointer<SettingsTab> self(this);
    // The closer is held separately so that one deleted or replaced while the question is open is
    // not run.
    QPointer<BookCloser> closer = closer_;
    asking_ = true;
    // Redraws the row so the button shows disabled during the question.
    refreshCloseBooks();
    auto asking = askQuestion(this, {.key = QStringLiteral("close-books-dialog"),
                                     .title = QStringLiteral("Tutup buku bulan lama?"),
                                     .text = archivingQuestion(closed_),
                                     .backText = QStringLiteral("Batal"),
                                     .backKey = QStringLiteral("close-books-cancel"),
                                     .confirmText = QStringLiteral("Tutup buku"),
                                     .confirmKey = QStringLiteral("close-books-confirm")});
    const bool yes = co_await std::move(asking);
    // If the tab was deleted during the question, nothing more happens, not even the run.
    if (!self) {
        co_return;
    }
    asking_ = false;
    refreshCloseBooks();
    // Runs only on a confirmed answer and while the closer captured before the question still
    // exists.
    if (yes && closer) {
        auto running = closer->run();
        co_await std::move(running);
    }
}

} // namespace korvila
