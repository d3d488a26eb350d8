/*
 * Builds the two-stage swap dialog. A is the unit passed in; B is picked from a searchable list,
 * and then each unit gets a target schedule. Every list, target box and capacity check is computed
 * on state_, the ledger taken when the dialog opened; session changes only rerun refresh.
 * refreshCandidates rebuilds the B buttons on each search edit. choosePartner and clearPartner
 * switch between the search stage and the target stage. refresh refills both target boxes, the
 * summary and the save state. save checks once more, then submits OrderRules::exchangeSchedules
 * with state_'s revision and both units' revisions.
 */
#include "workspace/ExchangeDialog.h"

#include "domain/Ids.h"
#include "domain/Nik.h"
#include "domain/RuleViolation.h"
#include "ui/CustomerFormat.h"
#include "ui/Icons.h"
#include "ui/KorvilaTheme.h"
#include "workspace/SessionRules.h"
#include "workspace/WorkspaceMessages.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

namespace korvila {

namespace {

// Shows the NIK formatted, falls back to the raw text when formattedNik throws RuleViolation, and
// gives an empty string when there is no NIK.
QString nikText(const std::optional<std::string>& nik)
{
    try {
        return QString::fromStdString(formattedNik(nik));
    } catch (const RuleViolation&) {
        return QString::fromStdString(nik.value_or(std::string()));
    }
}

} // namespace

ExchangeDialog::ExchangeDialog(LedgerSessionPtr session, UnitPtr unit, MessageFunction message,
                               QWidget* parent)
    : KorvilaDialog(parent, QStringLiteral("Tukar jadwal")), session_(std::move(session)),
      state_(session_->ledger()), a_(std::move(unit)), message_(std::move(message))
{
    setObjectName(QStringLiteral("exchange-dialog"));
    // A's revision is the one of the ledger every choice here is computed on.
    if (state_ && state_->findUnit(a_->id())) {
        a_ = state_->unit(a_->id());
    }
    QHBoxLayout* actions = nullptr;
    QVBoxLayout* column = dialogFrame(this, QStringLiteral("Tukar jadwal"), 650, &actions);

    auto* heading =
        new QLabel(QStringLiteral("A · ") + customerLabel(QString::fromStdString(a_->displayName())) +
                       QStringLiteral("\nSekarang ") + dateOf(a_->scheduleId()),
                   this);
    heading->setObjectName(QStringLiteral("exchange-a"));
    heading->setFont(korvilaFont(14, QFont::Bold));
    column->addWidget(heading);

    searchStage_ = new QWidget(this);
    auto* searchColumn = new QVBoxLayout(searchStage_);
    searchColumn->setContentsMargins(0, 0, 0, 0);
    searchColumn->addWidget(fieldLabel(QStringLiteral("Cari pesanan B"), searchStage_));
    search_ = new QLineEdit(searchStage_);
    search_->setObjectName(QStringLiteral("exchange-search"));
    search_->addAction(korvilaIcon(QStringLiteral("search"), KorvilaColors::mutedInk),
                       QLineEdit::LeadingPosition);
    searchColumn->addWidget(search_);
    nikWarning_ = warningLine(searchStage_, QStringLiteral("exchange-nik-warning"));
    searchColumn->addWidget(nikWarning_);
    list_ = new QScrollArea(searchStage_);
    list_->setObjectName(QStringLiteral("exchange-candidates"));
    list_->setFixedHeight(210);
    list_->setWidgetResizable(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* entries = new QWidget(list_);
    entriesColumn_ = new QVBoxLayout(entries);
    entriesColumn_->setContentsMargins(0, 0, 0, 0);
    entriesColumn_->setSpacing(0);
    // The stretch goes in first, and entries are inserted just before it, so the buttons stay
    // packed at the top of the list.
    entriesColumn_->addStretch(1);
    list_->setWidget(entries);
    searchColumn->addWidget(list_);
    empty_ = new QLabel(QStringLiteral("Tidak ada pesanan belum-diambil yang cocok."), searchStage_);
    empty_->setObjectName(QStringLiteral("exchange-empty"));
    searchColumn->addWidget(empty_);
    column->addWidget(searchStage_);
    connect(search_, &QLineEdit::textChanged, this, [this] {
        // Only a complete NIK is checked; names and partial numbers are just a search.
        const std::optional<std::string> nik = readNik(search_->text()).nik;
        // Any edit rebuilds the candidate list, while a doubt line appears only for a complete
        // NIK.
        showMessage(nikWarning_, nik ? nikDoubtText(nikDoubts(*nik, session_->today())) : QString());
        refreshCandidates();
    });

    targetStage_ = new QWidget(this);
    auto* targetColumn = new QVBoxLayout(targetStage_);
    targetColumn->setContentsMargins(0, 0, 0, 0);
    auto* partnerRow = new QHBoxLayout();
    auto* partnerText = new QVBoxLayout();
    partnerTitle_ = new QLabel(targetStage_);
    partnerTitle_->setObjectName(QStringLiteral("exchange-b"));
    partnerTitle_->setFont(korvilaFont(14, QFont::DemiBold));
    partnerSubtitle_ = new QLabel(targetStage_);
    setTextRole(partnerSubtitle_, TextRole::bodySmall);
    partnerText->addWidget(partnerTitle_);
    partnerText->addWidget(partnerSubtitle_);
    partnerRow->addLayout(partnerText, 1);
    change_ = new QPushButton(QStringLiteral("Ganti B"), targetStage_);
    change_->setObjectName(QStringLiteral("exchange-change-b"));
    setButtonKind(change_, ButtonKind::text);
    secondaryAction(change_);
    partnerRow->addWidget(change_);
    targetColumn->addLayout(partnerRow);
    connect(change_, &QPushButton::clicked, this, [this] { clearPartner(); });

    targetColumn->addWidget(fieldLabel(QStringLiteral("Tanggal tujuan A"), targetStage_));
    targetBoxA_ = new QComboBox(targetStage_);
    // The box's object name carries A's id; B's box is named when a partner is chosen.
    targetBoxA_->setObjectName(QStringLiteral("exchange-target-a-") + QString::fromStdString(a_->id()));
    targetColumn->addWidget(targetBoxA_);
    targetColumn->addWidget(fieldLabel(QStringLiteral("Tanggal tujuan B"), targetStage_));
    targetBoxB_ = new QComboBox(targetStage_);
    targetColumn->addWidget(targetBoxB_);
    // activated fires only on the user's choice, not when fillTargets sets the index, so refilling
    // the box does not loop. The placeholder carries empty data and clears the target.
    connect(targetBoxA_, &QComboBox::activated, this, [this](int index) {
        const QString id = targetBoxA_->itemData(index).toString();
        targetA_ = id.isEmpty() ? std::nullopt : std::optional<std::string>(id.toStdString());
        refresh();
    });
    connect(targetBoxB_, &QComboBox::activated, this, [this](int index) {
        const QString id = targetBoxB_->itemData(index).toString();
        targetB_ = id.isEmpty() ? std::nullopt : std::optional<std::string>(id.toStdString());
        refresh();
    });
    column->addWidget(targetStage_);

    auto* note = new QLabel(
        QStringLiteral("Kedua tanggal dapat dipilih sendiri. Keduanya berhasil bersama atau tidak ada "
                       "yang berubah. Jadwal yang sudah lewat tetap mengikuti carry otomatis."),
        this);
    note->setWordWrap(true);
    setTextRole(note, TextRole::bodySmall);
    column->addWidget(note);
    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("exchange-summary"));
    column->addWidget(summary_);
    capacity_ = messageLine(this, QStringLiteral("exchange-capacity"));
    column->addWidget(capacity_);
    reason_ = hintLine(this, QStringLiteral("exchange-reason"));
    column->addWidget(reason_);
    messageLine_ = messageLine(this, QStringLiteral("exchange-message"));
    column->addWidget(messageLine_);
    column->addStretch(1);

    const ActionButtons buttons = actionRow(this, actions,
                                            {.backText = QStringLiteral("Kembali"),
                                             .backKey = QStringLiteral("exchange-back"),
                                             .confirmKey = QStringLiteral("confirm-exchange"),
                                             .onConfirm = [this] { save(); }});
    back_ = buttons.back;
    save_ = buttons.confirm;

    // A session change only reruns refresh; choices and capacity stay on the opening ledger in
    // state_.
    connect(session_.get(), &LedgerSession::changed, this, [this] { refresh(); });
    refreshCandidates();
    refresh();
}

QString ExchangeDialog::nikWarning() const
{
    return nikWarning_->isVisibleTo(this) ? nikWarning_->text() : QString();
}

QString ExchangeDialog::message() const
{
    return messageLine_->text();
}

QString ExchangeDialog::dateOf(const std::string& scheduleId) const
{
    // Without a ledger, a dash is shown instead of a date.
    return state_ ? scheduleDateOf(*state_, scheduleId) : QStringLiteral("—");
}

std::vector<SchedulePtr> ExchangeDialog::targetChoices(const OrderUnit& unit) const
{
    std::vector<SchedulePtr> choices;
    if (!state_) {
        return choices;
    }
    for (const SchedulePtr& schedule : state_->schedules()) {
        // A unit's choices leave out closed schedules and the one it is on now.
        if (!schedule->closed() && schedule->id() != unit.scheduleId()) {
            choices.push_back(schedule);
        }
    }
    // stable_sort orders the choices by date and keeps the ledger's order for schedules on the
    // same day.
    std::stable_sort(choices.begin(), choices.end(),
                     [](const SchedulePtr& x, const SchedulePtr& y) { return x->date() < y->date(); });
    return choices;
}

bool ExchangeDialog::capacityFits() const
{
    // Until B and both targets are set there is nothing to check, so it reports no fit.
    if (!state_ || !partner_ || !targetA_ || !targetB_) {
        return false;
    }
    // Starts from each schedule's booked count and applies both moves. For example, with A on S1
    // and B on S2, both booked 5 of quota 5, A to S2 and B to S1 leave both at 5 and it fits. A to
    // S3, at 5 of 5, gives 6 and it fails.
    std::map<std::string, std::int64_t> count;
    for (const SchedulePtr& schedule : state_->schedules()) {
        count[schedule->id()] = state_->booked(schedule->id());
    }
    --count[a_->scheduleId()];
    ++count[*targetA_];
    --count[partner_->scheduleId()];
    ++count[*targetB_];
    return std::all_of(
        state_->schedules().begin(), state_->schedules().end(),
        [&count](const SchedulePtr& schedule) { return count[schedule->id()] <= schedule->quota(); });
}

void ExchangeDialog::refreshCandidates()
{
    // Old buttons are deleted and the candidates rebuilt from scratch on every search edit.
    candidates_.clear();
    for (QPushButton* entry : entries_) {
        delete entry;
    }
    entries_.clear();
    const QString query = search_->text();
    if (state_) {
        for (const UnitPtr& unit : state_->units()) {
            // A can't be its own partner, and units for which canMove is false are never offered.
            if (unit->id() == a_->id() || !unit->canMove()) {
                continue;
            }
            const std::optional<QString> nik =
                unit->nik() ? std::optional<QString>(QString::fromStdString(*unit->nik())) : std::nullopt;
            // The query is matched against the display name and the NIK, if any.
            if (!matchesCustomer(QString::fromStdString(unit->displayName()), nik, query)) {
                continue;
            }
            candidates_.push_back(unit);
            // One entry per candidate: a flat button, so the list is walked with Tab and chosen
            // with Enter or Space as well as with the mouse.
            auto* entry =
                new QPushButton(customerLabel(QString::fromStdString(unit->displayName())) +
                                    QLatin1Char('\n') + dateOf(unit->scheduleId()) +
                                    (unit->nik() ? QStringLiteral(" · ") + nikText(unit->nik()) : QString()),
                                list_->widget());
            entry->setObjectName(QStringLiteral("exchange-partner-") + QString::fromStdString(unit->id()));
            setButtonKind(entry, ButtonKind::text);
            secondaryAction(entry);
            entry->setStyleSheet(QStringLiteral("text-align: left; padding: 6px 12px;"));
            // Buttons built while a save runs start disabled, like the rest of the search stage.
            entry->setEnabled(!busy_);
            const UnitPtr partner = unit;
            connect(entry, &QPushButton::clicked, this, [this, partner] { choosePartner(partner); });
            entriesColumn_->insertWidget(entriesColumn_->count() - 1, entry);
            entries_.push_back(entry);
        }
    }
    // The empty line shows whenever no unit matches, including when there is no ledger.
    empty_->setVisible(candidates_.empty());
}

void ExchangeDialog::choosePartner(const UnitPtr& partner)
{
    // While a save runs, choosing is ignored, so the units in the request can't change under it.
    if (busy_ || !partner) {
        return;
    }
    partner_ = partner;
    const Schedule* ofB = state_->findSchedule(partner->scheduleId());
    const Schedule* ofA = state_->findSchedule(a_->scheduleId());
    // Proposes a plain swap. For example, with A on Monday and B on Wednesday, both open, A goes
    // to Wednesday and B to Monday. With both on Monday, neither target is set and the operator
    // picks both.
    targetA_ = (ofB && !ofB->closed() && ofB->id() != a_->scheduleId())
                   ? std::optional<std::string>(ofB->id())
                   : std::nullopt;
    targetB_ = (ofA && !ofA->closed() && partner->scheduleId() != a_->scheduleId())
                   ? std::optional<std::string>(ofA->id())
                   : std::nullopt;
    targetBoxB_->setObjectName(QStringLiteral("exchange-target-b-") + QString::fromStdString(partner->id()));
    refresh();
}

void ExchangeDialog::clearPartner()
{
    if (busy_) {
        return;
    }
    partner_.reset();
    targetA_.reset();
    targetB_.reset();
    // Clearing the name leaves only A's box named until another partner is chosen.
    targetBoxB_->setObjectName(QString());
    refresh();
    // Focus goes back to the search field so another B can be typed at once.
    search_->setFocus();
}

void ExchangeDialog::setTargets(std::optional<std::string> targetOfA, std::optional<std::string> targetOfB)
{
    // Targets set here skip the combo boxes; refresh then selects them in the boxes if they are
    // among the choices.
    targetA_ = std::move(targetOfA);
    targetB_ = std::move(targetOfB);
    refresh();
}

void ExchangeDialog::fillTargets(QComboBox* box, const OrderUnit& unit,
                                 const std::optional<std::string>& target)
{
    // The box is rebuilt on every refresh, and item 0 is a placeholder with empty data.
    box->clear();
    const std::vector<SchedulePtr> choices = targetChoices(unit);
    box->addItem(choices.empty() ? QStringLiteral("Tidak ada tanggal lain yang terbuka")
                                 : QStringLiteral("Pilih tanggal"),
                 QString());
    int current = 0;
    for (const SchedulePtr& schedule : choices) {
        // The remaining places come from state_. For example, quota 10 with 7 booked shows "sisa
        // 3". The text is cut to 560 pixels.
        const QString text = scheduleDate(schedule->date()) + QStringLiteral(" · sisa ") +
                             QString::number(schedule->quota() - state_->booked(schedule->id()));
        box->addItem(box->fontMetrics().elidedText(text, Qt::ElideRight, 560),
                     QString::fromStdString(schedule->id()));
        if (target && schedule->id() == *target) {
            current = box->count() - 1;
        }
    }
    // The placeholder stays selected when the target is unset or is not among the open choices.
    box->setCurrentIndex(current);
}

void ExchangeDialog::refresh()
{
    const bool chosen = static_cast<bool>(partner_);
    // Exactly one stage is visible: search until a partner is chosen, then targets.
    searchStage_->setVisible(!chosen);
    targetStage_->setVisible(chosen);
    search_->setEnabled(!busy_);
    list_->setEnabled(!busy_);
    if (chosen) {
        partnerTitle_->setText(QStringLiteral("B · ") +
                               customerLabel(QString::fromStdString(partner_->displayName())));
        partnerSubtitle_->setText(QStringLiteral("Sekarang ") + dateOf(partner_->scheduleId()));
        fillTargets(targetBoxA_, *a_, targetA_);
        fillTargets(targetBoxB_, *partner_, targetB_);
    }
    change_->setEnabled(!busy_);
    targetBoxA_->setEnabled(!busy_);
    targetBoxB_->setEnabled(!busy_);
    const bool complete = chosen && targetA_ && targetB_;
    // Capacity is only computed once B and both targets are set.
    const bool fits = complete && capacityFits();
    if (complete) {
        summary_->setText(QStringLiteral("A: ") + dateOf(a_->scheduleId()) + QStringLiteral(" → ") +
                          dateOf(*targetA_) + QStringLiteral("\nB: ") + dateOf(partner_->scheduleId()) +
                          QStringLiteral(" → ") + dateOf(*targetB_));
    }
    summary_->setVisible(complete);
    showMessage(capacity_, complete && !fits
                               ? QStringLiteral("Kuota tujuan tidak cukup. Pilih kombinasi tanggal lain.")
                               : QString());
    back_->setEnabled(!busy_);
    save_->setText(busy_ ? QStringLiteral("Menyimpan…") : QStringLiteral("Simpan bersama"));
    save_->setEnabled(fits && !busy_ && session_->canWrite());
    // Why "Simpan bersama" is not available yet, unless the capacity line already says it.
    QString reason;
    if (!chosen) {
        reason = QStringLiteral("Pilih pesanan B untuk ditukar.");
    } else if (!complete) {
        reason = QStringLiteral("Pilih tanggal tujuan A dan B untuk menyimpan.");
    }
    // With every choice made the reason is empty, and the capacity line explains any block.
    // Nothing shows while saving.
    showMessage(reason_, busy_ ? QString() : reason);
}

QCoro::Task<> ExchangeDialog::save()
{
    // Every condition is checked again, because save can be reached through the confirm action
    // without going through refresh.
    if (!partner_ || !targetA_ || !targetB_ || !capacityFits() || busy_ || !session_->canWrite()) {
        co_return;
    }
    QPointer<ExchangeDialog> self(this);
    LedgerSessionPtr session = session_;
    busy_ = true;
    showMessage(messageLine_, QString());
    refresh();
    const OrderRules rules = rulesFor(*session);
    // The expected revision is the one of state_, the ledger every choice and capacity here was
    // computed on.
    const std::int64_t expected = state_->revision();
    // Both units' revisions are taken from state_'s copies: a_ was refreshed in the constructor
    // and partner_ came from state_->units().
    const std::map<std::string, std::int64_t> revisions{{a_->id(), a_->revision()},
                                                        {partner_->id(), partner_->revision()}};
    const std::vector<std::pair<std::string, std::string>> moves{{a_->id(), *targetA_},
                                                                 {partner_->id(), *targetB_}};
    // The lambda captures only values and never the dialog, so a retry does not depend on the
    // dialog still existing.
    auto saving = session->save([rules, expected, revisions, moves](const LedgerPtr& ledger) {
        return rules.exchangeSchedules(
            ledger, {.expectedRevision = expected, .unitRevisions = revisions, .moves = moves});
    });
    // closeWhenSaved yields whether the dialog stayed open; the error is shown only then.
    auto closing = closeWhenSaved(self.data(), std::move(saving));
    const bool stillOpen = co_await std::move(closing);
    if (!stillOpen || !self) {
        co_return;
    }
    self->busy_ = false;
    self->refresh();
    // The session's error code, or an empty string without one, is turned into the message through
    // message_.
    showMessage(self->messageLine_, self->message_(session->errorCode().value_or(std::string())));
}

} // namespace korvila
