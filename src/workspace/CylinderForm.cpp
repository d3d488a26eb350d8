/*
 * Parses and saves the cylinder form, which is either the opening balance of the stock journal or
 * a signed adjustment of the base's own cylinders, and provides the receipt question for one
 * delivery. parseCylinderForm turns the field texts into counts. CylinderForm::save fixes the
 * ledger revision and wraps an OrderRules call in a session Change, then awaits session->save and
 * either accepts or shows the translated error. refreshControls ties every control to saving_ and
 * the session's write permission, and it runs again on each session change. ReceiptForm parses its
 * field on every call to received(), rewrites its explanation on each edit and accepts only a
 * number from 1 to the quota.
 */
#include "workspace/CylinderForm.h"

#include "domain/OrderRules.h"
#include "ui/Icons.h"
#include "ui/KorvilaTheme.h"
#include "workspace/OrderDialogSupport.h"
#include "workspace/SessionRules.h"
#include "workspace/WorkspaceMessages.h"
#include "workspace/WorkspacePanels.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>
#include <limits>

namespace korvila {

namespace {

// Caps the reason field through setMaxLength, and the counter below the field shows it as the
// denominator.
constexpr int reasonLimit = 240;

// One message covers every parse failure: a count that is not a whole number, or a blank reason on
// an adjustment.
const QString formError =
    QStringLiteral("Isi jumlah tabung dengan angka 0 atau lebih, serta alasan jika menyesuaikan aset.");

} // namespace

std::optional<CylinderFormInput> parseCylinderForm(const QString& full, const QString& empty,
                                                   const QString& reason, bool opening)
{
    // Any count the 64-bit range holds reaches the rule, which refuses what is beyond the stock's
    // limit with its own message.
    constexpr std::int64_t anyCount = std::numeric_limits<std::int64_t>::max();
    // Both counts must pass wholeNumber in the range 0 to int64 max; either failing makes the
    // whole form invalid.
    const auto fullCount = wholeNumber(full, 0, anyCount);
    const auto emptyCount = wholeNumber(empty, 0, anyCount);
    // The reason is required only for an adjustment, and whitespace alone counts as blank: an
    // opening with reason "" passes, an adjustment with "   " does not.
    if (!fullCount || !emptyCount || (!opening && reason.trimmed().isEmpty())) {
        return std::nullopt;
    }
    return CylinderFormInput{*fullCount, *emptyCount};
}

// `opening` fixes the title, the intro and the layout. add_, remove_, reason_ and counter_ are
// created only for an adjustment and stay null for an opening, which add(), refreshControls and
// save all check.
CylinderForm::CylinderForm(LedgerSessionPtr session, bool opening, QWidget* parent)
    : KorvilaDialog(parent,
                    opening ? QStringLiteral("Saldo awal tabung") : QStringLiteral("Sesuaikan aset tabung")),
      session_(std::move(session)), opening_(opening)
{
    setObjectName(QStringLiteral("cylinder-form"));
    setFixedWidth(480);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 16);
    outer->setSpacing(8);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(24, 20, 24, 4);
    column->setSpacing(10);
    column->addWidget(wrappedLabel(windowTitle(), KorvilaColors::ink, 21, 700, body));
    if (opening_) {
        column->addWidget(wrappedLabel(
            QStringLiteral(
                "Isi tabung milik pangkalan yang ada saat ini. Titipan pesanan yang belum diambil dihitung "
                "terpisah sebagai tabung kosong. Periksa status titip sebelum memulai. Catatan dimulai hari "
                "ini."),
            KorvilaColors::ink, 14, 400, body));
        column->addWidget(wrappedLabel(
            QStringLiteral("Semua perangkat perlu memakai versi terbaru. Aktifkan pencatatan ini "
                           "setelah memperbarui aplikasi di PC dan HP."),
            KorvilaColors::warning, 13, 600, body));
    } else {
        column->addWidget(wrappedLabel(
            QStringLiteral("Catat penambahan, penjualan, atau kehilangan tabung milik pangkalan. "
                           "Riwayat sebelumnya tetap tersimpan."),
            KorvilaColors::ink, 14, 400, body));
        // Both directions stay visible; the chosen one is filled.
        column->addWidget(
            coloredLabel(QStringLiteral("Jenis penyesuaian"), KorvilaColors::ink, 13, 600, body));
        auto* segments = new QHBoxLayout;
        segments->setSpacing(0);
        add_ = new QPushButton(korvilaIcon(QStringLiteral("add"), KorvilaColors::brand),
                               QStringLiteral("Tambah aset"), body);
        add_->setObjectName(QStringLiteral("cylinder-add"));
        remove_ = new QPushButton(korvilaIcon(QStringLiteral("remove_circle"), KorvilaColors::brand),
                                  QStringLiteral("Kurangi aset"), body);
        remove_->setObjectName(QStringLiteral("cylinder-remove"));
        // The exclusive group keeps exactly one direction checked. add_ starts checked, so an
        // adjustment defaults to adding.
        auto* direction = new QButtonGroup(this);
        direction->setExclusive(true);
        for (QPushButton* segment : {add_, remove_}) {
            segment->setCheckable(true);
            segment->setAutoDefault(false);
            segment->setProperty("segment", true);
            direction->addButton(segment);
            segments->addWidget(segment, 1);
        }
        add_->setChecked(true);
        column->addLayout(segments);
        // buttonToggled fires for the button losing the check as well as the one gaining it.
        // refreshDirection restyles both buttons, so running it twice leaves the same state.
        connect(direction, &QButtonGroup::buttonToggled, this, [this] { refreshDirection(); });
        refreshDirection();
    }

    // Each count field accepts only digits, including an empty string and any length. Range and
    // emptiness are judged later by parseCylinderForm, not by the validator.
    auto numberField = [body, column](const QString& caption, const QString& key) {
        column->addWidget(coloredLabel(caption, KorvilaColors::ink, 13, 600, body));
        auto* field = new QLineEdit(body);
        field->setObjectName(key);
        // No "0" hint: an empty field is refused, so the field asks for the number itself.
        field->setPlaceholderText(QStringLiteral("Ketik 0 jika tidak ada"));
        field->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), field));
        field->setInputMethodHints(Qt::ImhDigitsOnly);
        column->addWidget(field);
        return field;
    };
    full_ = numberField(QStringLiteral("Tabung berisi gas"), QStringLiteral("cylinder-full"));
    empty_ = numberField(QStringLiteral("Tabung kosong"), QStringLiteral("cylinder-empty"));

    if (!opening_) {
        column->addWidget(coloredLabel(QStringLiteral("Alasan"), KorvilaColors::ink, 13, 600, body));
        reason_ = new QLineEdit(body);
        reason_->setObjectName(QStringLiteral("cylinder-reason"));
        reason_->setPlaceholderText(QStringLiteral("Misalnya membeli tabung tambahan"));
        reason_->setMaxLength(reasonLimit);
        column->addWidget(reason_);
        counter_ =
            coloredLabel(QStringLiteral("0/%1").arg(reasonLimit), KorvilaColors::mutedInk, 12, 400, body);
        counter_->setObjectName(QStringLiteral("cylinder-reason-counter"));
        column->addWidget(counter_, 0, Qt::AlignRight);
        // Shows the live length against the cap; setMaxLength keeps it at 240 or below.
        connect(reason_, &QLineEdit::textChanged, this, [this](const QString& text) {
            counter_->setText(QStringLiteral("%1/%2").arg(text.size()).arg(reasonLimit));
        });
    }

    // Hidden until setError gives it a non-empty text.
    error_ = wrappedLabel({}, KorvilaColors::danger, 14, 400, body);
    error_->setObjectName(QStringLiteral("cylinder-form-error"));
    error_->hide();
    column->addWidget(error_);
    column->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(24, 0, 24, 0);
    buttons->addStretch(1);
    // The confirm button calls save(); the returned task is not awaited, and save's own saving_
    // flag guards against overlap.
    const ActionButtons actions = actionRow(this, buttons,
                                            {.backText = QStringLiteral("Kembali"),
                                             .backKey = QStringLiteral("cylinder-form-back"),
                                             .confirmText = QStringLiteral("Simpan"),
                                             .confirmKey = QStringLiteral("save-cylinder-stock"),
                                             .onConfirm = [this] { save(); }});
    back_ = actions.back;
    save_ = actions.confirm;
    outer->addLayout(buttons);
    // Rerunning on every session change lets Save follow canWrite while the form is open.
    connect(session_.get(), &LedgerSession::changed, this, &CylinderForm::refreshControls);
    refreshControls();
    resize(480, 360);
    fitToContent(this, scroll);
    showButtonFocus(this);
}

// With no direction buttons (the opening form) the answer is "add"; otherwise it follows the
// checked segment.
bool CylinderForm::add() const
{
    return !add_ || add_->isChecked();
}

void CylinderForm::refreshDirection()
{
    // The chosen direction is filled and ticked; the other stays an outlined choice.
    for (QPushButton* segment : {add_, remove_}) {
        const bool on = segment->isChecked();
        const QString icon = on ? QStringLiteral("check")
                                : (segment == add_ ? QStringLiteral("add") : QStringLiteral("remove_circle"));
        segment->setIcon(korvilaIcon(icon, on ? KorvilaColors::surface : KorvilaColors::brand));
        // Each call replaces the button's whole style sheet, so both the checked and unchecked
        // looks are rebuilt from scratch; the gold border marks keyboard focus.
        segment->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; min-height: 44px; "
                           "font-weight: %4; } QPushButton:focus { border: 3px solid %5; }")
                .arg(KorvilaColors::css(on ? KorvilaColors::brand : KorvilaColors::surface),
                     KorvilaColors::css(on ? KorvilaColors::surface : KorvilaColors::brand),
                     KorvilaColors::css(on ? KorvilaColors::brand : KorvilaColors::outline),
                     on ? QStringLiteral("700") : QStringLiteral("500"),
                     KorvilaColors::css(KorvilaColors::gold)));
    }
}

QString CylinderForm::errorText() const
{
    // isVisible is false while the dialog itself is not shown, so the text check still reports a
    // message set before or after showing.
    return error_->isVisible() || !error_->text().isEmpty() ? error_->text() : QString();
}

void CylinderForm::setError(const QString& text)
{
    error_->setText(text);
    error_->setVisible(!text.isEmpty());
}

// Every input, direction and Back are disabled during a save. Save additionally needs write
// permission, and dismissing the dialog is turned off while saving_ is set.
void CylinderForm::refreshControls()
{
    full_->setEnabled(!saving_);
    empty_->setEnabled(!saving_);
    if (add_) {
        add_->setEnabled(!saving_);
        remove_->setEnabled(!saving_);
    }
    if (reason_) {
        reason_->setEnabled(!saving_);
    }
    back_->setEnabled(!saving_);
    save_->setText(saving_ ? QStringLiteral("Menyimpan…") : QStringLiteral("Simpan"));
    save_->setEnabled(!saving_ && session_->canWrite());
    setDismissible(!saving_);
}

QCoro::Task<> CylinderForm::save()
{
    // save() can still be called while a save is in flight even though the button is disabled, so
    // this guard drops the second call.
    if (saving_) {
        co_return;
    }
    const auto input =
        parseCylinderForm(full_->text(), empty_->text(), reason_ ? reason_->text() : QString(), opening_);
    if (!input) {
        setError(formError);
        co_return;
    }
    // self tells whether the dialog was destroyed during the await. The local session copy is used
    // afterwards instead of the member.
    QPointer<CylinderForm> self(this);
    const LedgerSessionPtr session = session_;
    saving_ = true;
    setError({});
    refreshControls();
    // The revision is fixed at the first save: a later attempt on a changed ledger is refused
    // instead of applying this form to data the user has not seen.
    if (!revision_ && session->ledger()) {
        revision_ = session->ledger()->revision();
    }
    // When the first save found no ledger, -1 is sent as the expected revision.
    const std::int64_t revision = revision_.value_or(-1);
    const OrderRules rules = rulesFor(*session);
    LedgerSession::Change operation;
    if (opening_) {
        // The closures capture the rules, the revision and the parsed input by value, because the
        // session runs them later against its ledger.
        operation = [rules, revision, input](const LedgerPtr& ledger) {
            return rules.openCylinders(
                ledger, {.expectedRevision = revision, .full = input->full, .empty = input->empty});
        };
    } else {
        // One sign applies to both counts: "Kurangi aset" with full 3 and empty 2 sends fullDelta
        // -3 and emptyDelta -2.
        const std::int64_t sign = add() ? 1 : -1;
        operation = [rules, revision, input, sign,
                     reason = reason_->text().toStdString()](const LedgerPtr& ledger) {
            return rules.adjustCylinders(ledger, {.expectedRevision = revision,
                                                  .fullDelta = sign * input->full,
                                                  .emptyDelta = sign * input->empty,
                                                  .reason = reason});
        };
    }
    const bool saved = co_await session->save(operation);
    // When the dialog is gone, return without touching any member.
    if (!self) {
        co_return;
    }
    // saving_ is cleared before either branch, so refreshControls re-enables the inputs and Save
    // reflects canWrite again.
    saving_ = false;
    if (saved) {
        refreshControls();
        accept();
        co_return;
    }
    // A failure without a session error code is passed to cylinderMessage as an empty string.
    // revision_ stays fixed, so pressing Save again sends the same revision as before.
    setError(cylinderMessage(session->errorCode().value_or(std::string())));
    refreshControls();
}

// Valid values run from 1 up to the quota. With quota 20, "0" and "21" give none and "15" gives
// 15.
std::optional<std::int64_t> parseReceived(const QString& text, std::int64_t quota)
{
    return wholeNumber(text, 1, quota);
}

// The receipt dialog holds only the quota; the number is reread from the field whenever it is
// needed.
ReceiptForm::ReceiptForm(std::int64_t quota, const QString& delivery, QWidget* parent)
    : KorvilaDialog(parent, QStringLiteral("Terima tabung isi?")), quota_(quota)
{
    setObjectName(QStringLiteral("cylinder-confirm-dialog"));
    setFixedWidth(440);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(10);
    column->addWidget(wrappedLabel(windowTitle(), KorvilaColors::ink, 21, 700, this));
    column->addWidget(
        wrappedLabel(QStringLiteral("Penyaluran %1 · kuota %2 tabung. Jika agen mengirim kurang, "
                                    "isi jumlah yang benar-benar diterima.")
                         .arg(delivery)
                         .arg(quota),
                     KorvilaColors::ink, 14, 400, this));
    column->addWidget(coloredLabel(QStringLiteral("Tabung isi diterima"), KorvilaColors::ink, 13, 600, this));
    // The field starts filled with the quota and fully selected, so typing replaces it and a full
    // delivery needs no edit.
    received_ = new QLineEdit(QString::number(quota), this);
    received_->setObjectName(QStringLiteral("cylinder-received"));
    // At most nine digits, so the text stays far inside int64 before parseReceived applies the
    // quota bound.
    received_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), received_));
    received_->setInputMethodHints(Qt::ImhDigitsOnly);
    received_->selectAll();
    column->addWidget(received_);
    text_ = wrappedLabel({}, KorvilaColors::mutedInk, 13, 400, this);
    text_->setObjectName(QStringLiteral("cylinder-received-text"));
    column->addWidget(text_);
    error_ = wrappedLabel({}, KorvilaColors::danger, 14, 400, this);
    error_->setObjectName(QStringLiteral("cylinder-received-error"));
    error_->hide();
    column->addWidget(error_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    actionRow(this, buttons,
              {.backText = QStringLiteral("Kembali"),
               .backKey = QStringLiteral("cylinder-confirm-back"),
               .confirmText = QStringLiteral("Konfirmasi"),
               .confirmKey = QStringLiteral("cylinder-confirm"),
               .onConfirm = [this] { confirm(); }});
    column->addLayout(buttons);
    showButtonFocus(this);
    // Any edit hides an earlier error and recomputes the explanation for the new number.
    connect(received_, &QLineEdit::textChanged, this, [this] {
        error_->hide();
        refresh();
    });
    refresh();
    received_->setFocus(Qt::OtherFocusReason);
}

std::optional<std::int64_t> ReceiptForm::received() const
{
    return parseReceived(received_->text(), quota_);
}

void ReceiptForm::refresh()
{
    // The explanation appears only for a valid number. With 18 it says 18 empty cylinders go out
    // and 18 full ones come in; with no valid number it is hidden.
    const std::optional<std::int64_t> n = received();
    // The same words as a full delivery, with the number that came.
    text_->setText(n ? QStringLiteral("%1 tabung kosong keluar dan %1 tabung isi masuk. Catat hanya jika "
                                      "pertukaran dari agen benar-benar sudah selesai. Kuota pesanan tidak "
                                      "berubah.")
                           .arg(*n)
                     : QString());
    text_->setVisible(n.has_value());
}

void ReceiptForm::confirm()
{
    // An invalid number keeps the dialog open, shows the allowed range (for example "1 sampai 20")
    // and returns the focus to the field.
    if (!received()) {
        error_->setText(QStringLiteral("Isi jumlah yang diterima: 1 sampai %1 tabung.").arg(quota_));
        error_->show();
        received_->setFocus(Qt::OtherFocusReason);
        return;
    }
    accept();
}

} // namespace korvila
