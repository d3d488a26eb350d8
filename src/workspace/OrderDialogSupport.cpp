/*
 * Builds the shared pieces of the order dialogs and their texts. dialogFrame lays out a title, a
 * scrolling body of fixed width and a right-aligned action row, and attaches a ContentFit that
 * resizes the dialog to its body on show and on each layout request of the body; simpleDialog is
 * the plain variant without scrolling. actionRow wires a back and a confirm button to reject and
 * accept unless handlers are given, and askQuestion combines simpleDialog and actionRow into an
 * awaited yes/no question. The remaining functions make hidden message labels and the texts for
 * NIK checks, counts and the monthly limit.
 */
#include "workspace/OrderDialogSupport.h"

#include "domain/Nik.h"
#include "domain/RuleViolation.h"
#include "ui/CustomerFormat.h"
#include "ui/DialogAwait.h"
#include "ui/KorvilaDialog.h"
#include "ui/KorvilaTheme.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QStringList>
#include <QVBoxLayout>

namespace korvila {

namespace {

// Room left for the window frame and title bar above and below a dialog.
constexpr int screenMargin = 48;

// Keeps a dialog as tall as its scrolling content, within the screen.
class ContentFit : public QObject
{
public:
    // Parented to the dialog, so it lives as long as the dialog; the body filter goes on the
    // widget set at construction, so a body swapped in later is not watched.
    ContentFit(QDialog* dialog, QScrollArea* scroll) : QObject(dialog), dialog_(dialog), scroll_(scroll)
    {
        dialog->installEventFilter(this);
        if (QWidget* body = scroll->widget()) {
            body->installEventFilter(this);
        }
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The dialog's own Show, and a LayoutRequest from the body when its content changed,
        // trigger a fit.
        const bool shown = watched == dialog_ && event->type() == QEvent::Show;
        const bool grew = watched != dialog_ && event->type() == QEvent::LayoutRequest;
        // fitting_ keeps a fit from starting another one while it runs, since fit itself activates
        // layouts and resizes the dialog.
        if ((shown || grew) && !fitting_) {
            fitting_ = true;
            fit();
            fitting_ = false;
        }
        // Never consumes the event; the dialog and body handle it as usual.
        return false;
    }

private:
    void fit()
    {
        QWidget* body = scroll_ ? scroll_->widget() : nullptr;
        if (!dialog_ || !body || !dialog_->layout()) {
            return;
        }
        // Activating first makes the body's hints include widgets added since the last layout
        // pass.
        body->layout()->activate();
        // Before the first show the body can still have zero width, so its size hint stands in.
        const int bodyWidth = body->width() > 0 ? body->width() : body->sizeHint().width();
        const int bodyHeight =
            body->hasHeightForWidth() ? body->heightForWidth(bodyWidth) : body->sizeHint().height();
        // Everything around the scrolling part: margins, title, footer and action row.
        const int chrome = dialog_->layout()->sizeHint().height() - scroll_->sizeHint().height();
        // Example: chrome 120, body 400 and no frame give 522; with 700 available pixels the cap
        // is 652, so the dialog becomes 522 high, never less than its minimum size hint.
        const int wanted = chrome + bodyHeight + 2 * scroll_->frameWidth() + 2;
        QScreen* screen = dialog_->screen() ? dialog_->screen() : QGuiApplication::primaryScreen();
        // Without any screen a 1280 by 720 area is assumed.
        const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 720);
        const int height = std::max(dialog_->minimumSizeHint().height(),
                                    std::min(wanted, available.height() - screenMargin));
        // Only the height changes; the width set by the caller stays.
        if (height != dialog_->height()) {
            dialog_->resize(dialog_->width(), height);
        }
        // A dialog that grew keeps its bottom edge on the screen.
        if (dialog_->isVisible() && dialog_->isWindow()) {
            QRect frame = dialog_->frameGeometry();
            // Moves the window up until its bottom meets the available area, but never above the
            // area's top, so a dialog taller than the area keeps its top on screen.
            if (frame.bottom() > available.bottom()) {
                frame.moveBottom(available.bottom());
                dialog_->move(frame.left(), std::max(available.top(), frame.top()));
            }
        }
    }

    QPointer<QDialog> dialog_;
    QPointer<QScrollArea> scroll_;
    bool fitting_ = false;
};

// A button of an action row, added to `row` (see actionRow).
QPushButton* actionButton(QWidget* dialog, QHBoxLayout* row, const QString& text, const QString& key,
                          bool filled)
{
    auto* button = new QPushButton(text, dialog);
    button->setObjectName(key);
    // The filled button is the dialog's primary action: Enter presses it.
    if (filled) {
        // primaryAction makes it the default button; the other gets autoDefault only, so it
        // becomes the default only while it has focus.
        primaryAction(button);
    } else {
        secondaryAction(button);
        setButtonKind(button, ButtonKind::text);
    }
    row->addWidget(button);
    return button;
}

} // namespace

QVBoxLayout* dialogFrame(KorvilaDialog* dialog, const QString& title, int width, QHBoxLayout** actions)
{
    dialog->setWindowTitle(title);
    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(24, 20, 24, 16);
    outer->setSpacing(12);
    auto* heading = new QLabel(title, dialog);
    heading->setObjectName(QStringLiteral("dialog-title"));
    setTextRole(heading, TextRole::titleLarge);
    outer->addWidget(heading);

    // Only the body scrolls; the title above and the action row below stay in place.
    auto* scroll = new QScrollArea(dialog);
    scroll->setObjectName(QStringLiteral("dialog-scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("dialog-body"));
    // The fixed width keeps text wrapping stable; the scroll area is 16 pixels wider and never
    // scrolls sideways.
    body->setFixedWidth(width);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    scroll->setWidget(body);
    scroll->setMinimumWidth(width + 16);
    outer->addWidget(scroll, 1);

    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    // The leading stretch pushes the buttons added later to the right.
    row->addStretch(1);
    outer->addLayout(row);
    *actions = row;
    // A starting size only; ContentFit sets the real height when the dialog is shown.
    dialog->resize(width + 64, 360);
    fitToContent(dialog, scroll);
    showButtonFocus(dialog);
    // Callers fill the returned body column and add buttons to *actions, usually through
    // actionRow.
    return column;
}

QVBoxLayout* simpleDialog(KorvilaDialog* dialog, const QString& title, const QString& text, int width)
{
    // No scroll area and no fitting: the dialog grows with its wrapped labels, and the caller adds
    // the button row to the returned column.
    dialog->setMinimumWidth(width);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    auto* heading = new QLabel(title, dialog);
    heading->setObjectName(QStringLiteral("dialog-title"));
    heading->setWordWrap(true);
    setTextRole(heading, TextRole::titleLarge);
    column->addWidget(heading);
    auto* body = new QLabel(text, dialog);
    body->setObjectName(QStringLiteral("dialog-text"));
    body->setWordWrap(true);
    column->addWidget(body);
    // showButtonFocus replaces the dialog's style sheet, so a style set on the dialog before this
    // call does not survive.
    showButtonFocus(dialog);
    return column;
}

ActionButtons actionRow(QDialog* dialog, QHBoxLayout* row, const ActionRow& buttons)
{
    // Back is added before confirm, so the filled confirm button sits at the right end of the row.
    QPushButton* back = actionButton(dialog, row, buttons.backText, buttons.backKey, false);
    QPushButton* confirm = actionButton(dialog, row, buttons.confirmText, buttons.confirmKey, true);
    // A handler replaces the default reject or accept, as askQuestion does to swap which button
    // answers yes.
    if (buttons.onBack) {
        QObject::connect(back, &QPushButton::clicked, dialog, buttons.onBack);
    } else {
        QObject::connect(back, &QPushButton::clicked, dialog, &QDialog::reject);
    }
    if (buttons.onConfirm) {
        QObject::connect(confirm, &QPushButton::clicked, dialog, buttons.onConfirm);
    } else {
        QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
    }
    return {back, confirm};
}

QCoro::Task<bool> closeWhenSaved(QPointer<QDialog> dialog, QCoro::Task<bool> saving)
{
    // Returns true only when the save failed and the dialog is still open; after a successful save
    // it accepts the dialog and returns false, as it does when the dialog is gone.
    const bool saved = co_await std::move(saving);
    if (!dialog) {
        co_return false;
    }
    if (saved) {
        dialog->accept();
        co_return false;
    }
    co_return true;
}

NikField readNik(const QString& text)
{
    // Only a RuleViolation from normalizeNik marks the text invalid; any other exception passes on
    // to the caller.
    try {
        return {true, normalizeNik(text.toStdString())};
    } catch (const RuleViolation&) {
        return {false, std::nullopt};
    }
}

void fitToContent(QDialog* dialog, QScrollArea* scroll)
{
    // The dialog owns the filter as its QObject parent and deletes it together with itself.
    new ContentFit(dialog, scroll);
}

void primaryAction(QPushButton* button)
{
    button->setAutoDefault(true);
    button->setDefault(true);
}

void secondaryAction(QPushButton* button)
{
    button->setAutoDefault(true);
    button->setDefault(false);
}

void showButtonFocus(QWidget* dialog)
{
    // The ring takes its width from the padding, so a focused button keeps room for its text.
    dialog->setStyleSheet(QStringLiteral("QPushButton:focus { border: 3px solid %1; padding: 0 17px; }")
                              .arg(KorvilaColors::css(KorvilaColors::gold)));
}

QLabel* fieldLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    setTextRole(label, TextRole::bodySmall);
    return label;
}

QLabel* messageLine(QWidget* parent, const QString& key)
{
    auto* label = new QLabel(parent);
    label->setObjectName(key);
    label->setWordWrap(true);
    setTextRole(label, TextRole::error);
    // Hidden until showMessage gives it text; an empty text hides it again.
    label->hide();
    return label;
}

void showMessage(QLabel* line, const QString& text)
{
    line->setText(text);
    line->setVisible(!text.isEmpty());
}

QLabel* hintLine(QWidget* parent, const QString& key)
{
    auto* label = new QLabel(parent);
    label->setObjectName(key);
    label->setWordWrap(true);
    setTextRole(label, TextRole::bodySmall);
    label->hide();
    return label;
}

QLabel* warningLine(QWidget* parent, const QString& key)
{
    auto* label = new QLabel(parent);
    label->setObjectName(key);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; font-weight: 600;")
                             .arg(KorvilaColors::css(KorvilaColors::warning)));
    label->hide();
    return label;
}

QString nikHeldText(const std::vector<NikHolder>& holders)
{
    if (holders.empty()) {
        return {};
    }
    QString who = customerLabel(QString::fromStdString(holders.front().name));
    // Example: three holders give the first one's label followed by " dan 2 pelanggan lain".
    if (holders.size() > 1) {
        who += QStringLiteral(" dan %1 pelanggan lain").arg(holders.size() - 1);
    }
    return QStringLiteral("NIK ini sudah dipakai oleh %1. Periksa kembali sebelum menyimpan.").arg(who);
}

QString nikRepeatedText(std::size_t row, const QString& name)
{
    const QString who = customerLabel(name);
    // row is zero-based, so row 0 reads as Pemesan 1; an empty label leaves out the parentheses.
    return QStringLiteral("NIK ini sama dengan Pemesan %1%2. Periksa kembali sebelum menyimpan.")
        .arg(row + 1)
        .arg(who.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(who));
}

void setEntryEnabled(QComboBox* box, int index, bool enabled)
{
    // Only a QStandardItemModel, the default model of a QComboBox, supports this; other models and
    // an index without an item are left alone.
    if (auto* model = qobject_cast<QStandardItemModel*>(box->model())) {
        if (QStandardItem* item = model->item(index)) {
            item->setEnabled(enabled);
        }
    }
}

QString nikDoubtText(const std::vector<NikDoubt>& doubts)
{
    QStringList parts;
    // One phrase per doubt, in the order nikDoubts gave them, joined with semicolons; no doubts
    // give an empty string.
    for (const NikDoubt doubt : doubts) {
        switch (doubt) {
        case NikDoubt::province:
            parts << QStringLiteral("2 angka pertama bukan kode provinsi");
            break;
        case NikDoubt::birthDate:
            parts << QStringLiteral("tanggal lahir (angka ke-7 sampai 12) tidak ada");
            break;
        case NikDoubt::futureBirthDate:
            parts << QStringLiteral("tanggal lahir (angka ke-7 sampai 12) belum lewat");
            break;
        case NikDoubt::serial:
            parts << QStringLiteral("4 angka terakhir tidak boleh 0000");
            break;
        }
    }
    if (parts.isEmpty()) {
        return {};
    }
    return QStringLiteral("Periksa NIK dengan KTP: %1.").arg(parts.join(QStringLiteral("; ")));
}

QString nikCheckText(const Ledger* ledger, const std::optional<std::string>& nik,
                     const std::optional<std::string>& self, Day today)
{
    // No NIK gives an empty text; without a ledger only the format doubts are checked, and each
    // non-empty part becomes one line.
    if (!nik) {
        return {};
    }
    QStringList lines;
    if (const QString doubts = nikDoubtText(nikDoubts(*nik, today)); !doubts.isEmpty()) {
        lines << doubts;
    }
    if (ledger) {
        if (const QString held = nikHeldText(nikHolders(*ledger, *nik, self)); !held.isEmpty()) {
            lines << held;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

QString nikCountText(const NikOrderCount& count)
{
    // With no order this month the per-delivery count is not shown.
    if (count.month == 0) {
        return QStringLiteral("Bulan ini belum ada pesanan.");
    }
    return QStringLiteral("Bulan ini: %1 pesanan, %2 di jadwal ini.").arg(count.month).arg(count.delivery);
}

QString overLimitText(int limit, const NikOrderCount& count, std::int64_t adding)
{
    // Example: limit 2, two orders this month and one being added reads "menjadi 3".
    return QStringLiteral("Melebihi batas %1 pesanan per NIK per bulan: menjadi %2 bila disimpan.")
        .arg(limit)
        .arg(count.month + adding);
}

QCoro::Task<bool> askQuestion(QWidget* parent, Question question)
{
    auto* dialog = new KorvilaDialog(parent, question.title);
    dialog->setObjectName(question.key);
    QVBoxLayout* column = simpleDialog(dialog, question.title, question.text, 440);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    ActionRow buttons{.backText = question.backText,
                      .backKey = question.backKey,
                      .confirmText = question.confirmText,
                      .confirmKey = question.confirmKey};
    // With backAnswersYes the back button accepts and the confirm button rejects, so the primary
    // button answers no while Accepted still means yes.
    if (question.backAnswersYes) {
        buttons.onBack = [dialog] { dialog->accept(); };
        buttons.onConfirm = [dialog] { dialog->reject(); };
    }
    QPushButton* primary = actionRow(dialog, row, buttons).confirm;
    column->addLayout(row);
    // The dialog may be deleted while awaited; the guard keeps deleteLater from reaching a
    // destroyed object.
    QPointer<QDialog> guard(dialog);
    auto waiting = awaitDialog(dialog);
    // The dialog is open now; opening gives the focus to its first button, and Enter must give
    // the primary answer.
    primary->setFocus(Qt::OtherFocusReason);
    const int result = co_await std::move(waiting);
    if (guard) {
        guard->deleteLater();
    }
    co_return result == QDialog::Accepted;
}

QCoro::Task<bool> confirmOverLimit(QWidget* parent, const QString& text)
{
    // Checking again is the safe answer to an Enter pressed out of habit, so it is the primary
    // action and saving anyway the text button.
    auto asking = askQuestion(parent, {.key = QStringLiteral("nik-limit-dialog"),
                                       .title = QStringLiteral("Melebihi batas bulanan?"),
                                       .text = text,
                                       .backText = QStringLiteral("Tetap simpan"),
                                       .backKey = QStringLiteral("nik-limit-save"),
                                       .confirmText = QStringLiteral("Periksa lagi"),
                                       .confirmKey = QStringLiteral("nik-limit-back"),
                                       .backAnswersYes = true});
    // true means the user chose to save anyway.
    const bool anyway = co_await std::move(asking);
    co_return anyway;
}

} // namespace korvila
