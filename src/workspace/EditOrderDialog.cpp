/*
 * Builds the order-line editor and runs its save. The constructor fills the name, NIK and both
 * flags from the unit it was given, then runs refresh and refreshNikWarning once, and again on
 * every session change, so the buttons and the NIK lines follow the current ledger.
 * refreshNikWarning always ends in refreshCount, which recounts the person's orders and decides
 * the limit warning. save reads that warning and may ask first, then hands OrderRules::editOrder
 * to the session with values copied out of the widgets. busy_ stops a second save and disables the
 * inputs until the save ends or the dialog closes.
 */
#include "workspace/EditOrderDialog.h"

#include "domain/Ids.h"
#include "domain/Nik.h"
#include "domain/NikHolders.h"
#include "domain/RuleViolation.h"
#include "ui/CustomerFormat.h"
#include "ui/KorvilaTheme.h"
#include "ui/TextFormatters.h"
#include "workspace/SessionRules.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvila {

EditOrderDialog::EditOrderDialog(LedgerSessionPtr session, UnitPtr unit, MessageFunction message,
                                 QWidget* parent)
    : KorvilaDialog(parent, QStringLiteral("Ubah pesanan")), session_(std::move(session)),
      unit_(std::move(unit)), message_(std::move(message))
{
    setObjectName(QStringLiteral("edit-order-dialog"));
    QHBoxLayout* actions = nullptr;
    // dialogFrame fills actions with the frame's button row, which actionRow below puts the close
    // and save buttons into.
    QVBoxLayout* column = dialogFrame(this, QStringLiteral("Ubah pesanan"), 520, &actions);

    auto* line =
        new QLabel(QStringLiteral("Baris ") + customerLabel(QString::fromStdString(unit_->displayName())) +
                       QStringLiteral(" · 1 tabung"),
                   this);
    line->setObjectName(QStringLiteral("edit-order-line"));
    line->setFont(korvilaFont(15, QFont::DemiBold));
    column->addWidget(line);

    column->addWidget(fieldLabel(QStringLiteral("Nama pelanggan (tanpa nomor tabung)"), this));
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("edit-order-name"));
    name_->setMaxLength(120);
    attachFormatter(name_, UppercaseNameInput());
    // The stored customer name goes through customerLabel, the same formatting the heading line
    // uses.
    name_->setText(customerLabel(QString::fromStdString(unit_->customerName())));
    column->addWidget(name_);

    column->addWidget(fieldLabel(QStringLiteral("NIK (opsional)"), this));
    nik_ = new QLineEdit(this);
    nik_->setObjectName(QStringLiteral("edit-order-nik"));
    nik_->setPlaceholderText(QStringLiteral("320101 010190 0001"));
    nik_->setInputMethodHints(Qt::ImhDigitsOnly);
    attachFormatter(nik_, NikInput());
    // A stored NIK that is somehow malformed is shown as stored rather than hiding the dialog.
    try {
        nik_->setText(QString::fromStdString(formattedNik(unit_->nik())));
    } catch (const RuleViolation&) {
        nik_->setText(QString::fromStdString(unit_->nik().value_or(std::string())));
    }
    column->addWidget(nik_);
    nikWarning_ = warningLine(this, QStringLiteral("edit-order-nik-warning"));
    column->addWidget(nikWarning_);
    nikCount_ = hintLine(this, QStringLiteral("edit-order-nik-count"));
    column->addWidget(nikCount_);
    limitWarning_ = warningLine(this, QStringLiteral("edit-order-limit-warning"));
    column->addWidget(limitWarning_);

    auto* note = new QLabel(
        QStringLiteral("Nama dan NIK pada baris ini diperbarui bersama. Pasangan terakhir disimpan "
                       "untuk pilihan nama berikutnya. Nomor urut tabung tetap."),
        this);
    note->setWordWrap(true);
    setTextRole(note, TextRole::bodySmall);
    column->addWidget(note);

    paid_ = new QCheckBox(QStringLiteral("Sudah bayar / lunas"), this);
    paid_->setObjectName(QStringLiteral("edit-order-paid"));
    paid_->setChecked(unit_->paid());
    column->addWidget(paid_);
    deposited_ = new QCheckBox(QStringLiteral("Sudah titip tabung kosong"), this);
    deposited_->setObjectName(QStringLiteral("edit-order-deposit"));
    deposited_->setChecked(unit_->deposited());
    column->addWidget(deposited_);

    // A picked-up order gets only the paid note; the stock note is never shown for it.
    if (unit_->pickedUp()) {
        auto* picked = new QLabel(QStringLiteral("Pesanan sudah diambil; pembayaran tetap lunas."), this);
        picked->setObjectName(QStringLiteral("edit-order-picked-note"));
        picked->setWordWrap(true);
        column->addWidget(picked);
    } else if (const LedgerPtr ledger = session_->ledger(); ledger && ledger->inventory()) {
        auto* stock = new QLabel(
            QStringLiteral("Status titip mengikuti tabung yang benar-benar diterima. Jika centang "
                           "titip dilepas, pastikan tabung kosong sudah dikembalikan ke pelanggan."),
            this);
        stock->setObjectName(QStringLiteral("edit-order-stock-note"));
        stock->setWordWrap(true);
        setTextRole(stock, TextRole::bodySmall);
        column->addWidget(stock);
    }
    messageLine_ = messageLine(this, QStringLiteral("edit-order-message"));
    column->addWidget(messageLine_);
    column->addStretch(1);

    // Enter in the fields or on a check box saves.
    const ActionButtons buttons = actionRow(this, actions,
                                            {.backText = QStringLiteral("Tutup"),
                                             .backKey = QStringLiteral("close-order-status"),
                                             .confirmKey = QStringLiteral("save-order-status"),
                                             .onConfirm = [this] { save(); }});
    close_ = buttons.back;
    save_ = buttons.confirm;
    connect(nik_, &QLineEdit::textChanged, this, [this] { refreshNikWarning(); });

    // Edits elsewhere can change who holds a NIK and how many orders they have, so both the button
    // state and the NIK lines are rebuilt on every session change.
    connect(session_.get(), &LedgerSession::changed, this, [this] {
        refresh();
        refreshNikWarning();
    });
    // Running both once here makes the widgets match the ledger before any change arrives.
    refresh();
    refreshNikWarning();
}

QString EditOrderDialog::nikWarning() const
{
    // Text is reported only while the label would be shown, so a hidden leftover text reads as
    // empty.
    return nikWarning_->isVisibleTo(this) ? nikWarning_->text() : QString();
}

void EditOrderDialog::refreshNikWarning()
{
    // A complete NIK that another customer already holds is worth a second look before it is
    // printed in the logbook; it does not stop the save.
    const LedgerPtr ledger = session_->ledger();
    // An incomplete NIK has nothing to check yet.
    const std::optional<std::string> nik = readNik(nik_->text()).nik;
    showMessage(nikWarning_, nikCheckText(ledger.get(), nik, unit_->customerId(), session_->today()));
    // Every NIK edit ends here, so the count and the limit warning always match what is in the
    // field.
    refreshCount();
}

void EditOrderDialog::setMonthlyLimit(std::optional<int> limit)
{
    monthlyLimit_ = limit;
    // A new limit takes effect at once in the warning line.
    refreshCount();
}

QString EditOrderDialog::nikCount() const
{
    return nikCount_->isVisibleTo(this) ? nikCount_->text() : QString();
}

QString EditOrderDialog::limitWarning() const
{
    return limitWarning_->isVisibleTo(this) ? limitWarning_->text() : QString();
}

void EditOrderDialog::refreshCount()
{
    const LedgerPtr ledger = session_->ledger();
    const NikField typed = readNik(nik_->text());
    // With no ledger, or a NIK that does not pass readNik, both lines are cleared rather than
    // counting a half-typed number.
    if (!ledger || !typed.valid) {
        showMessage(nikCount_, QString());
        showMessage(limitWarning_, QString());
        return;
    }
    // The person is the typed NIK, or without one the order's customer. The others' orders, and
    // this one on top when it is booked in the current month.
    const std::optional<std::string> customer =
        typed.nik ? std::nullopt : std::optional<std::string>(unit_->customerId());
    const NikOrderCount others =
        nikOrderCount(*ledger, typed.nik, customer, unit_->scheduleId(), unit_->id());
    const Schedule* schedule = ledger->findSchedule(unit_->scheduleId());
    // The order adds itself only if it is live (not cancelled, not carried out) and its schedule
    // exists in the current period. For example, others.month 2 and others.delivery 1 with own 1
    // shows 3 and 2.
    const std::int64_t own = !unit_->cancelled() && !unit_->carriedOut() && schedule &&
                                     schedule->period() == ledger->currentPeriod()
                                 ? 1
                                 : 0;
    showMessage(nikCount_, nikCountText({others.month + own, others.delivery + own}));
    // Only a NIK that changes brings this order to someone's count; an unchanged one was counted.
    const bool newNik = typed.nik && typed.nik != unit_->nik();
    showMessage(limitWarning_, newNik && overMonthlyLimit(monthlyLimit_, others, own)
                                   ? overLimitText(*monthlyLimit_, others, own)
                                   : QString());
}

QString EditOrderDialog::message() const
{
    return messageLine_->text();
}

void EditOrderDialog::refresh()
{
    name_->setEnabled(!busy_);
    nik_->setEnabled(!busy_);
    // A picked-up order stays paid: the box shows it and cannot be changed.
    paid_->setEnabled(!busy_ && !unit_->pickedUp());
    deposited_->setEnabled(!busy_);
    close_->setEnabled(!busy_);
    save_->setText(busy_ ? QStringLiteral("Menyimpan…") : QStringLiteral("Simpan"));
    // Save needs a writable session as well as an idle dialog.
    save_->setEnabled(!busy_ && session_->canWrite());
}

QCoro::Task<> EditOrderDialog::save()
{
    if (busy_ || !session_->canWrite()) {
        co_return;
    }
    const NikField nikField = readNik(nik_->text());
    // The message asks for either sixteen digits or an empty field.
    if (!nikField.valid) {
        showMessage(messageLine_, QStringLiteral("Isi NIK 16 angka atau kosongkan."));
        co_return;
    }
    const std::optional<std::string>& nik = nikField.nik;
    if (name_->text().trimmed().isEmpty()) {
        showMessage(messageLine_, QStringLiteral("Isi nama pemesan."));
        co_return;
    }
    // The QPointer lets the coroutine tell after each co_await whether the dialog was destroyed
    // while it waited.
    QPointer<EditOrderDialog> self(this);
    // The limit is checked through the visible warning, so the question comes up exactly when the
    // operator can see that warning.
    if (const QString over = limitWarning(); !over.isEmpty()) {
        busy_ = true; // no second save while the question is open
        refresh();
        auto asking = confirmOverLimit(this, over + QStringLiteral("\n\nPesanan tetap bisa disimpan."));
        const bool anyway = co_await std::move(asking);
        if (!self) {
            co_return;
        }
        // busy_ is cleared before the answer is looked at, so answering no leaves the dialog
        // editable again.
        self->busy_ = false;
        self->refresh();
        if (!anyway) {
            co_return;
        }
    }
    // A local copy of the session pointer is used after the await, since the dialog may no longer
    // exist by then.
    LedgerSessionPtr session = self->session_;
    self->busy_ = true;
    showMessage(messageLine_, QString());
    refresh();
    // Rules and all inputs are copied out of the widgets now, so the save lambda never reads a
    // widget.
    const OrderRules rules = rulesFor(*session);
    const std::string unitId = unit_->id();
    const std::int64_t unitRevision = unit_->revision();
    const std::string name = name_->text().toStdString();
    const bool paid = paid_->isChecked();
    const bool deposited = deposited_->isChecked();
    auto saving = session->save(
        [self, rules, unitId, unitRevision, name, nik, paid, deposited](const LedgerPtr& ledger) {
            // The expected revision is the one the first attempt saw; later attempts keep it.
            std::int64_t expected = ledger->revision();
            // The first attempt stores the ledger revision in revision_, and every retry sends
            // that same number. For example, if the first attempt sees 40 and a retry sees 41,
            // both send 40. If the dialog is gone, the ledger's own revision is used.
            if (self) {
                if (!self->revision_) {
                    self->revision_ = ledger->revision();
                }
                expected = *self->revision_;
            }
            return rules.editOrder(ledger, {.expectedRevision = expected,
                                            .expectedUnitRevision = unitRevision,
                                            .unitId = unitId,
                                            .name = name,
                                            .nik = nik,
                                            .paid = paid,
                                            .deposited = deposited});
        });
    // closeWhenSaved yields whether the dialog is still open; only then does the code go on to
    // clear busy_ and show the error.
    auto closing = closeWhenSaved(self.data(), std::move(saving));
    const bool stillOpen = co_await std::move(closing);
    if (!stillOpen || !self) {
        co_return;
    }
    self->busy_ = false;
    self->refresh();
    // message_ turns the session's error code into text, and gets an empty string when there is no
    // code.
    showMessage(self->messageLine_, self->message_(session->errorCode().value_or(std::string())));
}

} // namespace korvila
