/*
 * Shows the base's cylinder stock from the session's ledger: three totals, the full and empty
 * tiles and a foldable breakdown, plus, outside compact mode, the adjust button, the deliveries
 * awaiting receipt and the latest journal entries. The whole content widget is rebuilt whenever
 * the shown ledger pointer, the write permission or the business day changes, and other session
 * notifications are ignored. Buttons start coroutines that await a CylinderForm, a ReceiptForm or
 * a confirmation dialog and then send an OrderRules change through session->save, showing the
 * translated error in a notice when the save fails. installCylinderHooks exposes the panel to the
 * workspace as a factory.
 */
#include "workspace/CylinderPanel.h"

#include "domain/Ids.h"
#include "domain/OrderRules.h"
#include "ui/DialogAwait.h"
#include "ui/Icons.h"
#include "ui/KorvilaTheme.h"
#include "ui/SnackBar.h"
#include "workspace/CylinderForm.h"
#include "workspace/OrderDialogSupport.h"
#include "workspace/SessionRules.h"
#include "workspace/WorkspaceContext.h"
#include "workspace/WorkspaceMessages.h"
#include "workspace/WorkspacePanels.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

namespace korvila {

namespace {

// How many journal entries the full panel lists.
constexpr std::size_t movementsShown = 12;

// Sets the object name and returns the same label, so a label can be keyed inline while it is
// added.
QLabel* keyed(QLabel* label, const QString& key)
{
    label->setObjectName(key);
    return label;
}

// One of the three totals: a caption and its figure.
QWidget* total(const QString& caption, std::int64_t value, const QString& key, QWidget* parent)
{
    // A neutral card with a small muted caption over the large figure; the figure label carries
    // the key.
    auto* box = new WorkspaceCard(parent, KorvilaColors::softNeutral);
    box->column()->setContentsMargins(12, 10, 12, 10);
    box->column()->setSpacing(2);
    box->column()->addWidget(wrappedLabel(caption, KorvilaColors::mutedInk, 12, 600, box));
    box->column()->addWidget(
        keyed(coloredLabel(QString::number(value), KorvilaColors::ink, 22, 800, box), key));
    return box;
}

// A stock tile in a status colour on its light background.
QWidget* tile(const QString& caption, std::int64_t value, const QColor& color, const QString& icon,
              const QString& key, QWidget* parent)
{
    // The card background is the light variant of the status colour; the icon, caption and figure
    // use the colour itself.
    auto* box = new WorkspaceCard(parent, KorvilaColors::soft(color));
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* symbol = new QLabel(box);
    symbol->setPixmap(korvilaIcon(icon, color).pixmap(28, 28));
    row->addWidget(symbol);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(coloredLabel(caption, color, 13, 700, box));
    texts->addWidget(keyed(coloredLabel(QString::number(value), color, 26, 800, box), key));
    row->addLayout(texts, 1);
    box->column()->setContentsMargins(14, 12, 14, 12);
    box->column()->addLayout(row);
    return box;
}

QLabel* heading(const QString& text, QWidget* parent)
{
    return coloredLabel(text, KorvilaColors::ink, 16, 700, parent);
}

} // namespace

// ---- pure helpers -----------------------------------------------------------------------------

QString signedFigure(std::int64_t value)
{
    // Only positive values get a sign added: 5 gives "+5", 0 gives "0" and -3 gives "-3" through
    // the number's own minus.
    return value > 0 ? QStringLiteral("+%1").arg(value) : QString::number(value);
}

QString movementLine(const CylinderMovement& movement)
{
    // Own and customer cylinders are summed per state. A movement with ownFull 2 and customerFull
    // -1 shows "isi +1".
    return QStringLiteral("%1 · isi %2 · kosong %3 · aset %4")
        .arg(eventDate(movement.at()), signedFigure(movement.ownFull() + movement.customerFull()),
             signedFigure(movement.ownEmpty() + movement.customerEmpty()), signedFigure(movement.assets()));
}

std::vector<SchedulePtr> receivableSchedules(const Ledger& ledger, Day today)
{
    // Without an inventory nothing is due. Otherwise every schedule dated on or before `today`
    // that has no receipt yet is listed, newest date first; the stable sort keeps ledger order
    // among equal dates.
    std::vector<SchedulePtr> due;
    if (!ledger.inventory()) {
        return due;
    }
    for (const SchedulePtr& schedule : ledger.schedules()) {
        if (schedule->date() <= today && !ledger.inventory()->hasReceipt(schedule->id())) {
            due.push_back(schedule);
        }
    }
    std::stable_sort(due.begin(), due.end(),
                     [](const SchedulePtr& a, const SchedulePtr& b) { return a->date() > b->date(); });
    return due;
}

// ---- panel ------------------------------------------------------------------------------------

CylinderPanel::CylinderPanel(LedgerSessionPtr session, bool compact, QWidget* parent)
    : QWidget(parent), session_(std::move(session)), compact_(compact)
{
    // Compact and settings panels get different object names, so both can coexist and be found
    // apart.
    setObjectName(compact_ ? QStringLiteral("cylinder-panel") : QStringLiteral("cylinder-panel-settings"));
    outer_ = new QVBoxLayout(this);
    outer_->setContentsMargins(0, 0, 0, 0);
    connect(session_.get(), &LedgerSession::changed, this, &CylinderPanel::sessionChanged);
    rebuildNow();
}

void CylinderPanel::sessionChanged()
{
    // A closed session is treated as having no ledger, so the panel empties.
    const LedgerPtr ledger = session_->closed() ? nullptr : session_->ledger();
    // Busy, error and sync notifications change only the write permission; the figures follow
    // the ledger and the business day.
    if (built_ && ledger == shown_ && session_->canWrite() == shownCanWrite_ &&
        session_->today() == shownToday_) {
        return;
    }
    rebuildNow();
}

void CylinderPanel::rebuildNow()
{
    // Records what is being shown so sessionChanged can tell whether a later notification needs a
    // rebuild.
    built_ = true;
    shown_ = session_->closed() ? nullptr : session_->ledger();
    shownCanWrite_ = session_->canWrite();
    shownToday_ = session_->today();
    // Nothing of the old content is on the call stack here: its buttons only start coroutines
    // that suspend in a dialog, and session notifications come from the session.
    delete content_;
    content_ = new QWidget(this);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    if (shown_) {
        build(column, *shown_, shownCanWrite_);
    }
    // With no ledger the empty content is hidden rather than removed, so content_ stays valid for
    // the next rebuild.
    content_->setVisible(shown_ != nullptr);
    outer_->addWidget(content_);
    // Emitted after every rebuild, including the one in the constructor.
    Q_EMIT rebuilt();
}

void CylinderPanel::build(QVBoxLayout* column, const Ledger& ledger, bool canWrite)
{
    QWidget* root = content_;
    auto* titleRow = new QHBoxLayout;
    auto* symbol = new QLabel(root);
    symbol->setPixmap(korvilaIcon(QStringLiteral("propane_tank"), KorvilaColors::brand).pixmap(24, 24));
    titleRow->addWidget(symbol);
    titleRow->addWidget(
        keyed(coloredLabel(QStringLiteral("Tabung pangkalan"), KorvilaColors::ink, 18, 700, root),
              QStringLiteral("cylinder-title")),
        1);
    column->addLayout(titleRow);

    // Before an opening balance exists, the compact panel only points to the settings page, while
    // the full panel offers the opening form, enabled only with write permission.
    if (!ledger.inventory()) {
        column->addWidget(wrappedLabel(
            QStringLiteral("Catat aset tabung, lalu pantau jumlah isi, kosong, dan titipan pelanggan."),
            KorvilaColors::mutedInk, 14, 400, root));
        if (compact_) {
            column->addWidget(
                keyed(wrappedLabel(QStringLiteral("Mulai melalui Pengaturan → Tabung pangkalan."),
                                   KorvilaColors::ink, 14, 600, root),
                      QStringLiteral("cylinder-start-hint")));
        } else {
            auto* open = new QPushButton(korvilaIcon(QStringLiteral("inventory_2"), KorvilaColors::surface),
                                         QStringLiteral("Isi saldo awal tabung"), root);
            open->setObjectName(QStringLiteral("open-cylinder-stock"));
            open->setEnabled(canWrite);
            connect(open, &QPushButton::clicked, this, [this] { form(true); });
            column->addWidget(open, 0, Qt::AlignLeft);
        }
        return;
    }

    buildFigures(column, ledger.inventory()->balance());
    if (!compact_) {
        buildFull(column, ledger, canWrite);
    }
}

void CylinderPanel::buildFigures(QVBoxLayout* column, const CylinderBalance& balance)
{
    QWidget* root = content_;
    // The claim count is converted to int64 so it is passed to total() like the other figures.
    const auto claims = static_cast<std::int64_t>(balance.claimCount());

    auto* totals = new QHBoxLayout;
    totals->setSpacing(8);
    totals->addWidget(
        total(QStringLiteral("Aset pangkalan"), balance.assets(), QStringLiteral("cylinder-assets"), root),
        1);
    totals->addWidget(
        total(QStringLiteral("Titipan pelanggan"), claims, QStringLiteral("cylinder-claims"), root), 1);
    totals->addWidget(
        total(QStringLiteral("Total fisik"), balance.physical(), QStringLiteral("cylinder-physical"), root),
        1);
    column->addLayout(totals);

    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(8);
    // The tiles sum own and customer cylinders in each state, while the totals above split assets
    // from claims.
    tiles->addWidget(tile(QStringLiteral("Tabung isi"), balance.ownFull() + balance.customerFull(),
                          KorvilaColors::success, QStringLiteral("propane_tank"),
                          QStringLiteral("cylinder-full-tile"), root),
                     1);
    tiles->addWidget(tile(QStringLiteral("Tabung kosong"), balance.ownEmpty() + balance.customerEmpty(),
                          KorvilaColors::info, QStringLiteral("recycling"),
                          QStringLiteral("cylinder-empty-tile"), root),
                     1);
    column->addLayout(tiles);

    // "Lihat rincian": the breakdown table, folded unless the user opened it.
    auto* toggle = new QToolButton(root);
    toggle->setObjectName(QStringLiteral("cylinder-details-toggle"));
    toggle->setText(QStringLiteral("Lihat rincian"));
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setCheckable(true);
    // detailsOpen_ outlives rebuilds, so a breakdown the user opened stays open after the content
    // is recreated.
    toggle->setChecked(detailsOpen_);
    toggle->setIcon(korvilaIcon(detailsOpen_ ? QStringLiteral("expand_less") : QStringLiteral("expand_more"),
                                KorvilaColors::brand));
    toggle->setFont(korvilaFont(14, 700));
    toggle->setAutoRaise(true);
    column->addWidget(toggle, 0, Qt::AlignLeft);

    auto* details = new QWidget(root);
    details->setObjectName(QStringLiteral("cylinder-details"));
    auto* grid = new QGridLayout(details);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    // The shaded header row lies under the header cells.
    grid->addWidget(new WorkspaceCard(details, KorvilaColors::softNeutral), 0, 0, 1, 4);
    const QStringList headers = {QStringLiteral("Di pangkalan"), QStringLiteral("Isi"),
                                 QStringLiteral("Kosong"), QStringLiteral("Total")};
    for (int c = 0; c < headers.size(); ++c) {
        QLabel* cell = coloredLabel(headers[c], KorvilaColors::ink, 13, 700, details);
        cell->setContentsMargins(10, 8, 10, 8);
        grid->addWidget(cell, 0, c,
                        c == 0 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignRight | Qt::AlignVCenter);
    }
    struct Row
    {
        QString label, key;
        std::int64_t full, empty, sum;
    };
    // Each row's total comes from the balance (assets, claim count) rather than being summed here
    // from its full and empty figures.
    const Row rows[] = {
        {QStringLiteral("Pangkalan"), QStringLiteral("own"), balance.ownFull(), balance.ownEmpty(),
         balance.assets()},
        {QStringLiteral("Titipan"), QStringLiteral("claims"), balance.customerFull(), balance.customerEmpty(),
         claims},
    };
    int r = 1;
    for (const Row& row : rows) {
        QLabel* name = coloredLabel(row.label, KorvilaColors::ink, 13, 400, details);
        name->setContentsMargins(10, 6, 10, 6);
        grid->addWidget(name, r, 0);
        const std::int64_t values[] = {row.full, row.empty, row.sum};
        const QString parts[] = {QStringLiteral("full"), QStringLiteral("empty"), QStringLiteral("total")};
        for (int c = 0; c < 3; ++c) {
            QLabel* cell = coloredLabel(QString::number(values[c]), KorvilaColors::ink, 13, 400, details);
            // Cell keys combine row and column, for example "breakdown-claims-empty".
            cell->setObjectName(QStringLiteral("breakdown-%1-%2").arg(row.key, parts[c]));
            cell->setContentsMargins(10, 6, 10, 6);
            grid->addWidget(cell, r, c + 1, Qt::AlignRight | Qt::AlignVCenter);
        }
        ++r;
    }
    grid->setColumnStretch(0, 2);
    for (int c = 1; c < 4; ++c) {
        grid->setColumnStretch(c, 1);
    }
    details->setVisible(detailsOpen_);
    column->addWidget(details);
    // Only the remembered state, the visibility and the icon change here; nothing is rebuilt.
    connect(toggle, &QToolButton::toggled, this, [this, toggle, details](bool open) {
        detailsOpen_ = open;
        details->setVisible(open);
        toggle->setIcon(korvilaIcon(open ? QStringLiteral("expand_less") : QStringLiteral("expand_more"),
                                    KorvilaColors::brand));
    });

    column->addWidget(
        wrappedLabel(QStringLiteral("Total fisik = aset pangkalan + titipan yang belum diambil. Jumlah isi "
                                    "dan kosong menunjukkan tabung yang ada sekarang, termasuk sisa jadwal "
                                    "sebelumnya."),
                     KorvilaColors::mutedInk, 12, 400, root));
}

void CylinderPanel::buildFull(QVBoxLayout* column, const Ledger& ledger, bool canWrite)
{
    QWidget* root = content_;
    auto* adjust = new QPushButton(korvilaIcon(QStringLiteral("edit"), KorvilaColors::brand),
                                   QStringLiteral("Tambah / kurangi aset"), root);
    adjust->setObjectName(QStringLiteral("adjust-cylinder-stock"));
    setButtonKind(adjust, ButtonKind::outlined);
    adjust->setEnabled(canWrite);
    connect(adjust, &QPushButton::clicked, this, [this] { form(false); });
    column->addWidget(adjust, 0, Qt::AlignLeft);

    column->addSpacing(4);
    column->addWidget(heading(QStringLiteral("Penerimaan dari agen"), root));
    column->addWidget(wrappedLabel(
        QStringLiteral("Konfirmasi setelah tabung isi diterima dan tabung kosong sudah ditukar."),
        KorvilaColors::mutedInk, 13, 400, root));
    // Uses the business day recorded at rebuild, so the list matches the day the panel was built
    // for.
    for (const SchedulePtr& schedule : receivableSchedules(ledger, shownToday_)) {
        auto* row = new WorkspaceCard(root, KorvilaColors::surface);
        row->setObjectName(QStringLiteral("receipt-%1").arg(QString::fromStdString(schedule->id())));
        auto* line = new QHBoxLayout;
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(coloredLabel(
            QStringLiteral("%1 · %2 tabung isi").arg(scheduleDate(schedule->date())).arg(schedule->quota()),
            KorvilaColors::ink, 14, 700, row));
        texts->addWidget(
            coloredLabel(QStringLiteral("%1 kosong keluar · jumlah fisik tetap").arg(schedule->quota()),
                         KorvilaColors::mutedInk, 12, 400, row));
        line->addLayout(texts, 1);
        auto* receive = new QPushButton(QStringLiteral("Terima"), row);
        receive->setObjectName(QStringLiteral("receive-%1").arg(QString::fromStdString(schedule->id())));
        setButtonKind(receive, ButtonKind::tonal);
        receive->setEnabled(canWrite);
        // The id is copied into the lambda. `this->receive` is needed because the local button
        // named receive hides the member.
        connect(receive, &QPushButton::clicked, this, [this, id = schedule->id()] { this->receive(id); });
        line->addWidget(receive, 0, Qt::AlignVCenter);
        row->column()->setContentsMargins(14, 10, 14, 10);
        row->column()->addLayout(line);
        column->addWidget(row);
    }

    auto* divider = new QFrame(root);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    column->addWidget(divider);
    column->addWidget(heading(QStringLiteral("Pergerakan terakhir"), root));
    const CylinderInventory& journal = *ledger.inventory();
    // Lists at most 12 entries, newest first. With 20 movements it shows indexes 19 down to 8 as
    // movement-0 to movement-11.
    const std::size_t count = std::min(journal.size(), movementsShown);
    for (std::size_t n = 0; n < count; ++n) {
        const MovementPtr movement = journal.movement(journal.size() - 1 - n);
        auto* entry = new QWidget(root);
        entry->setObjectName(QStringLiteral("movement-%1").arg(n));
        auto* lines = new QVBoxLayout(entry);
        lines->setContentsMargins(0, 2, 0, 2);
        lines->setSpacing(1);
        lines->addWidget(keyed(
            wrappedLabel(QString::fromStdString(movement->reason()), KorvilaColors::ink, 14, 600, entry),
            QStringLiteral("movement-reason")));
        lines->addWidget(keyed(coloredLabel(movementLine(*movement), KorvilaColors::mutedInk, 12, 400, entry),
                               QStringLiteral("movement-line")));
        column->addWidget(entry);
    }
}

// The form is parented to the panel and saves by itself. Here the dialog is only awaited and then
// released with deleteLater if it still exists.
QCoro::Task<> CylinderPanel::form(bool opening)
{
    QPointer<CylinderPanel> self(this);
    QPointer<CylinderForm> dialog = new CylinderForm(session_, opening, this);
    co_await awaitDialog(dialog.data());
    if (dialog) {
        dialog->deleteLater();
    }
}

// The revision is taken when the question opens, so a ledger change while it is open reaches the
// rule as an older expected revision. An unknown schedule yields a question with quota 1 and no
// date.
QCoro::Task<> CylinderPanel::receive(std::string scheduleId)
{
    if (!shown_) {
        co_return;
    }
    QPointer<CylinderPanel> self(this);
    const LedgerSessionPtr session = session_;
    const std::int64_t revision = shown_->revision();
    const Schedule* schedule = shown_->findSchedule(scheduleId);
    // The form asks how many came (the quota unless the delivery came short).
    QPointer<ReceiptForm> dialog = new ReceiptForm(
        schedule ? schedule->quota() : 1, schedule ? scheduleDate(schedule->date()) : QString(), this);
    auto asking = awaitDialog(dialog.data());
    const int result = co_await std::move(asking);
    // The number is read before deleteLater, while the dialog still exists.
    const std::optional<std::int64_t> received = dialog ? dialog->received() : std::nullopt;
    if (dialog) {
        dialog->deleteLater();
    }
    // Nothing is saved when the answer was not Accepted, the number is invalid, the panel is gone
    // or writing is no longer allowed.
    if (result != QDialog::Accepted || !received || !self || !session->canWrite()) {
        co_return;
    }
    const OrderRules rules = rulesFor(*session);
    // The closure captures the rules, revision, schedule id and received count by value for the
    // session to run later.
    const LedgerSession::Change operation = [rules, revision, scheduleId, received](const LedgerPtr& ledger) {
        return rules.receiveCylinders(
            ledger, {.expectedRevision = revision, .scheduleId = scheduleId, .received = received});
    };
    auto saving = session->save(operation);
    const bool saved = co_await std::move(saving);
    // The failure notice needs the panel as its parent, so it is skipped if the panel was
    // destroyed.
    if (!saved && self) {
        showNotice(self.data(), cylinderMessage(session->errorCode().value_or(std::string())));
    }
}

// A generic confirmation: it shows the title and text, and only on Konfirmasi runs the given
// change through the session.
QCoro::Task<> CylinderPanel::confirm(QString title, QString text, LedgerSession::Change operation)
{
    QPointer<CylinderPanel> self(this);
    const LedgerSessionPtr session = session_;
    QPointer<KorvilaDialog> dialog = new KorvilaDialog(this, title);
    dialog->setObjectName(QStringLiteral("cylinder-confirm-dialog"));
    dialog->setFixedWidth(440);
    auto* column = new QVBoxLayout(dialog.data());
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    column->addWidget(wrappedLabel(title, KorvilaColors::ink, 21, 700, dialog.data()));
    column->addWidget(wrappedLabel(text, KorvilaColors::ink, 14, 400, dialog.data()));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* ok = actionRow(dialog.data(), buttons,
                                {.backText = QStringLiteral("Kembali"),
                                 .backKey = QStringLiteral("cylinder-confirm-back"),
                                 .confirmText = QStringLiteral("Konfirmasi"),
                                 .confirmKey = QStringLiteral("cylinder-confirm")})
                          .confirm;
    showButtonFocus(dialog.data());
    column->addLayout(buttons);
    // The focus starts on the confirm button.
    ok->setFocus(Qt::OtherFocusReason);

    const int result = co_await awaitDialog(dialog.data());
    if (dialog) {
        dialog->deleteLater();
    }
    // The same conditions as a receipt apply: accepted, panel alive and writing still allowed.
    if (result != QDialog::Accepted || !self || !session->canWrite()) {
        co_return;
    }
    const bool saved = co_await session->save(operation);
    if (!saved && self) {
        showNotice(self.data(), cylinderMessage(session->errorCode().value_or(std::string())));
    }
}

// ---- workspace hook ---------------------------------------------------------------------------

void installCylinderHooks(WorkspaceHooks& hooks)
{
    // The panel is created without a parent and takes its session from the page; `compact` picks
    // the short or full layout.
    hooks.cylinderPanel = [](WorkspaceContext* page, bool compact) -> QWidget* {
        return new CylinderPanel(page->sessionPtr(), compact);
    };
}

} // namespace korvila
