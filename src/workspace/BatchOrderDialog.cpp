/*
 * Adds orders for several customers to one schedule in a single save. Each Row holds the widgets
 * of one customer card; rows_ keeps the live rows in order, and a removed row moves to removed_ so
 * its widgets live as long as the dialog. refresh() re-derives everything that depends on the
 * ledger, the row order or busy_, and it runs on every session change. save() validates the rows,
 * asks about a monthly limit when needed, then hands the drafts to the session and either closes
 * or shows the failure. While busy_ is set, every other change is blocked.
 */
#include "workspace/BatchOrderDialog.h"

#include "domain/Ids.h"
#include "domain/Nik.h"
#include "domain/NikHolders.h"
#include "domain/RuleViolation.h"
#include "ui/CustomerFormat.h"
#include "ui/Icons.h"
#include "ui/KorvilaTheme.h"
#include "ui/TextFormatters.h"
#include "workspace/SessionRules.h"
#include "workspace/SyncStatusStrip.h"
#include "workspace/WorkspaceMessages.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QShortcut>
#include <QStringList>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvila {

namespace {

// Caps each row's list at eight customers, however many suggestCustomers returns.
constexpr int maxSuggestions = 8;
// This value sets each item's height and also the list's height. For example, three suggestions
// give 3 × 44 + 4 = 136 pixels, so the list never needs a scroll bar.
constexpr int suggestionHeight = 44;

// Shown in the dialog's message line when rowsValid fails; markInvalidRows adds the reason for
// each row.
const QString invalidRows = QStringLiteral("Isi nama, jumlah minimal 1, dan NIK 16 angka atau kosong.");

bool isEnter(const QKeyEvent* key)
{
    // Return and the keypad Enter are treated alike everywhere in the dialog.
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

} // namespace

struct BatchOrderDialog::Row
{
    // Each row gets a fresh id. The id names the card and finds the row when its remove button is
    // clicked, because the row's index changes as other rows are removed.
    std::string id = newKorvilaId();
    QFrame* card = nullptr;
    QLabel* heading = nullptr;
    QLabel* error = nullptr;
    QToolButton* remove = nullptr;
    QLineEdit* name = nullptr;
    QListWidget* suggestions = nullptr;
    QLabel* picked = nullptr;
    QLineEdit* nik = nullptr;
    QLabel* nikWarning = nullptr;
    QLabel* nikCount = nullptr;
    QLabel* limitWarning = nullptr;
    QLineEdit* quantity = nullptr;
    QPushButton* paid = nullptr;
    QPushButton* deposited = nullptr;
    CustomerPtr customer;
    // The customers currently listed, in list order, so a list row number maps straight to a
    // customer.
    std::vector<CustomerPtr> shown;
    // What the suggestions were last computed from.
    QString shownFor;
    LedgerPtr shownLedger;
    // Together with shownFor and shownLedger, this records the inputs the list was built from;
    // refreshSuggestions rebuilds the list only when one of them differs.
    bool shownPicked = false;
};

BatchOrderDialog::BatchOrderDialog(LedgerSessionPtr session, std::string scheduleId, MessageFunction message,
                                   QWidget* parent)
    : KorvilaDialog(parent, QStringLiteral("Tambah pesanan")), session_(std::move(session)),
      scheduleId_(std::move(scheduleId)), message_(std::move(message))
{
    setObjectName(QStringLiteral("batch-order-dialog"));
    QHBoxLayout* actions = nullptr;
    QVBoxLayout* column = dialogFrame(this, QStringLiteral("Tambah pesanan"), 720, &actions);

    intro_ = new QLabel(this);
    intro_->setObjectName(QStringLiteral("batch-intro"));
    intro_->setWordWrap(true);
    column->addWidget(intro_);

    rowsColumn_ = new QVBoxLayout();
    rowsColumn_->setSpacing(10);
    column->addLayout(rowsColumn_);

    addRow_ = new QPushButton(korvilaIcon(QStringLiteral("add"), KorvilaColors::brand),
                              QStringLiteral("Tambah nama lain"), this);
    addRow_->setObjectName(QStringLiteral("add-customer-row"));
    setButtonKind(addRow_, ButtonKind::outlined);
    secondaryAction(addRow_);
    // addRow appends, so the back row is the new one unless busy_ stopped the append.
    connect(addRow_, &QPushButton::clicked, this, [this] {
        addRow();
        rows_.back()->name->setFocus();
    });
    column->addWidget(addRow_, 0, Qt::AlignLeft);

    auto* sessionRow = new QHBoxLayout();
    reconcile_ = new QPushButton(QStringLiteral("Periksa hasil penyimpanan"), this);
    reconcile_->setObjectName(QStringLiteral("batch-reconcile"));
    retry_ = new QPushButton(QStringLiteral("Kirim ulang yang sama"), this);
    retry_->setObjectName(QStringLiteral("batch-retry"));
    reload_ = new QPushButton(QStringLiteral("Muat ulang tanpa menutup isian"), this);
    reload_->setObjectName(QStringLiteral("batch-reload"));
    for (QPushButton* button : {reconcile_, retry_, reload_}) {
        setButtonKind(button, ButtonKind::text);
        secondaryAction(button);
        sessionRow->addWidget(button);
    }
    sessionRow->addStretch(1);
    column->addLayout(sessionRow);
    column->addStretch(1);
    connect(reconcile_, &QPushButton::clicked, this, [this] { reconcile(); });
    connect(retry_, &QPushButton::clicked, this, [this] { retry(); });
    connect(reload_, &QPushButton::clicked, this, [this] { reload(); });

    // Enter in a field moves on through the rows; Enter on a focused button presses it, and on
    // anything else (a chip, the dialog itself) it saves.
    const ActionButtons buttons = actionRow(this, actions,
                                            {.backText = QStringLiteral("Tutup"),
                                             .backKey = QStringLiteral("close-orders"),
                                             .confirmKey = QStringLiteral("save-orders"),
                                             .onConfirm = [this] { save(); }});
    close_ = buttons.back;
    save_ = buttons.confirm;
    save_->setToolTip(QStringLiteral("Simpan semua baris (Ctrl+Enter)"));
    keyHint_ = hintLine(this, QStringLiteral("batch-key-hint"));
    showMessage(keyHint_, QStringLiteral("Ctrl+Enter untuk menyimpan"));
    actions->insertWidget(0, keyHint_, 1);
    // Failures stay in view above the buttons, however far the rows scroll.
    messageLine_ = messageLine(this, QStringLiteral("batch-message"));
    // The page's connection and sync strip under the title, so the operator sees why saving is
    // grey (offline, syncing, closed) without leaving the dialog.
    strip_ = new SyncStatusStrip(this);
    // The outer layout's last item is the actions row. The message line goes just above it, and
    // the strip goes at position 1.
    if (auto* outer = qobject_cast<QVBoxLayout*>(layout())) {
        outer->insertWidget(outer->count() - 1, messageLine_);
        outer->insertWidget(1, strip_);
    }
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | key), this);
        // With WidgetWithChildrenShortcut, Ctrl+Enter works from any field inside the dialog and
        // does not reach other windows.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { save(); });
    }

    // Any session change, whether a new ledger, a pending save or a conflict, re-derives the rows
    // and the buttons.
    connect(session_.get(), &LedgerSession::changed, this, [this] { refresh(); });
    // This comes last because refresh touches save_, close_, strip_ and the recovery buttons,
    // which all exist by now. The dialog opens with one row.
    addRow();
}

BatchOrderDialog::~BatchOrderDialog() = default;

void BatchOrderDialog::buildRow(Row& row)
{
    auto* card = new QFrame(this);
    setCard(card);
    // The card is named by the row id, which never changes; refreshRow names the widgets inside it
    // by row index.
    card->setObjectName(QString::fromStdString(row.id));
    row.card = card;
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 12, 16, 14);
    column->setSpacing(6);

    auto* top = new QHBoxLayout();
    row.heading = new QLabel(card);
    row.heading->setFont(korvilaFont(15, QFont::Bold));
    top->addWidget(row.heading, 1);
    row.remove = new QToolButton(card);
    row.remove->setIcon(korvilaIcon(QStringLiteral("close"), KorvilaColors::mutedInk));
    row.remove->setToolTip(QStringLiteral("Hapus baris"));
    row.remove->setFocusPolicy(Qt::NoFocus);
    top->addWidget(row.remove);
    column->addLayout(top);
    row.error = messageLine(card, QString());
    column->addWidget(row.error);
    const std::string id = row.id;
    // The lambda captures the id, not the index, and looks the row up when clicked, so the right
    // row is removed even after rows above it are gone.
    connect(row.remove, &QToolButton::clicked, this, [this, id] {
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            if (rows_[i]->id == id) {
                removeRow(static_cast<int>(i));
                return;
            }
        }
    });

    column->addWidget(fieldLabel(QStringLiteral("Nama pemesan"), card));
    row.name = new QLineEdit(card);
    attachFormatter(row.name, UppercaseNameInput());
    column->addWidget(row.name);
    row.picked = new QLabel(QStringLiteral("Pelanggan dipilih dari histori"), card);
    row.picked->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px;").arg(KorvilaColors::css(KorvilaColors::brand)));
    column->addWidget(row.picked);
    row.suggestions = new QListWidget(card);
    // ClickFocus keeps the list out of the Tab chain; from the keyboard it is reached with Down
    // from the name field.
    row.suggestions->setFocusPolicy(Qt::ClickFocus);
    row.suggestions->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    row.suggestions->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    row.suggestions->setIconSize(QSize(18, 18));
    column->addWidget(row.suggestions);

    auto* fields = new QHBoxLayout();
    fields->setSpacing(12);
    auto* nikColumn = new QVBoxLayout();
    nikColumn->addWidget(fieldLabel(QStringLiteral("NIK"), card));
    row.nik = new QLineEdit(card);
    row.nik->setPlaceholderText(QStringLiteral("Opsional jika belum tersedia"));
    row.nik->setInputMethodHints(Qt::ImhDigitsOnly);
    attachFormatter(row.nik, NikInput());
    nikColumn->addWidget(row.nik);
    fields->addLayout(nikColumn, 3);
    auto* quantityColumn = new QVBoxLayout();
    quantityColumn->addWidget(fieldLabel(QStringLiteral("Jumlah tabung"), card));
    row.quantity = new QLineEdit(QStringLiteral("1"), card);
    // At most four digits, so a quantity always stays below 10,000.
    row.quantity->setMaxLength(4);
    row.quantity->setInputMethodHints(Qt::ImhDigitsOnly);
    row.quantity->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), row.quantity));
    quantityColumn->addWidget(row.quantity);
    fields->addLayout(quantityColumn, 1);
    column->addLayout(fields);
    row.nikWarning = warningLine(card, QString());
    column->addWidget(row.nikWarning);
    row.nikCount = hintLine(card, QString());
    column->addWidget(row.nikCount);
    row.limitWarning = warningLine(card, QString());
    column->addWidget(row.limitWarning);

    auto* chips = new QHBoxLayout();
    chips->setSpacing(8);
    row.paid = new QPushButton(QStringLiteral("Lunas"), card);
    row.deposited = new QPushButton(QStringLiteral("Titip tabung"), card);
    for (QPushButton* chip : {row.paid, row.deposited}) {
        chip->setCheckable(true);
        chip->setAutoDefault(false);
        setButtonKind(chip, ButtonKind::chip);
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    column->addLayout(chips);

    // Rows are held by unique_ptr and the Row objects themselves never move, so this address stays
    // valid for the dialog's life, whether the row is in rows_ or in removed_.
    Row* raw = &row;
    // textEdited fires only for the operator's typing, never for the setText done in pickCustomer.
    connect(row.name, &QLineEdit::textEdited, this, [this, raw] {
        // A typed name is a new customer until one is picked again; the picked customer's NIK
        // goes with the pick, a NIK the user typed stays.
        if (raw->customer) {
            raw->customer.reset();
            raw->nik->clear();
        }
        showMessage(raw->error, QString());
        refresh();
    });
    // A quantity change alters the save total and the limit counts, so the whole dialog is
    // refreshed. A NIK change only touches the warnings and counts.
    connect(row.quantity, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(row.nik, &QLineEdit::textChanged, this, [this] { refreshNikWarnings(); });
    for (QLineEdit* field : {row.nik, row.quantity}) {
        // Any edit clears that row's earlier save error.
        connect(field, &QLineEdit::textEdited, this, [raw] { showMessage(raw->error, QString()); });
    }
    connect(row.suggestions, &QListWidget::itemClicked, this, [this, raw](QListWidgetItem* item) {
        const int at = raw->suggestions->row(item);
        // The row's index is looked up at click time, because it moves when rows above are
        // removed.
        const int index = indexOf(raw->name);
        if (!busy_ && index >= 0 && at >= 0 && at < static_cast<int>(raw->shown.size())) {
            pickCustomer(index, raw->shown[at]);
        }
    });
    for (QWidget* widget : std::initializer_list<QWidget*>{row.name, row.nik, row.quantity, row.paid,
                                                           row.deposited, row.suggestions}) {
        // The dialog's eventFilter handles Enter, Down, Up and Escape for these widgets.
        widget->installEventFilter(this);
    }
}

void BatchOrderDialog::addRow()
{
    // No row is added while a save or the over-limit question is in progress.
    if (busy_) {
        return;
    }
    auto row = std::make_unique<Row>();
    buildRow(*row);
    rowsColumn_->addWidget(row->card);
    row->card->show();
    rows_.push_back(std::move(row));
    linkTabOrder();
    refresh();
    // When the dialog has a scroll area, the new card is brought into view.
    if (auto* scroll = findChild<QScrollArea*>()) {
        scroll->ensureWidgetVisible(rows_.back()->card);
    }
}

void BatchOrderDialog::removeRow(int index)
{
    // At least one row always remains, and an out-of-range index is ignored.
    if (busy_ || rows_.size() <= 1 || index < 0 || index >= rowCount()) {
        return;
    }
    std::unique_ptr<Row> row = std::move(rows_[index]);
    rows_.erase(rows_.begin() + index);
    rowsColumn_->removeWidget(row->card);
    row->card->hide();
    // A removed row keeps its fields until the dialog goes, but answers to no key any more.
    for (QObject* child : row->card->findChildren<QObject*>()) {
        // With the names cleared, a name such as customer-name-2 can only match a live row.
        // refresh then renames the remaining rows by their new index.
        child->setObjectName(QString());
    }
    row->card->setObjectName(QString());
    removed_.push_back(std::move(row));
    linkTabOrder();
    refresh();
}

void BatchOrderDialog::linkTabOrder()
{
    // Links each row's name, NIK, quantity and two chips in order, then the add-row, save and
    // close buttons; the suggestion list is left out.
    QWidget* previous = nullptr;
    for (const auto& row : rows_) {
        for (QWidget* widget :
             std::initializer_list<QWidget*>{row->name, row->nik, row->quantity, row->paid, row->deposited}) {
            if (previous) {
                setTabOrder(previous, widget);
            }
            previous = widget;
        }
    }
    for (QWidget* widget : std::initializer_list<QWidget*>{addRow_, save_, close_}) {
        setTabOrder(previous, widget);
        previous = widget;
    }
}

int BatchOrderDialog::indexOf(const QObject* widget) const
{
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const Row& row = *rows_[i];
        if (widget == row.name || widget == row.nik || widget == row.quantity || widget == row.paid ||
            widget == row.deposited || widget == row.suggestions) {
            return static_cast<int>(i);
        }
    }
    // Returns -1 for the widgets of removed rows and for anything else, which eventFilter passes
    // on untouched.
    return -1;
}

void BatchOrderDialog::nextRow(int index)
{
    // On the last row, Enter makes a new row to move to, unless a save is running.
    if (index + 1 >= rowCount()) {
        if (busy_) {
            return;
        }
        addRow();
    }
    QLineEdit* name = rows_[index + 1]->name;
    name->setFocus(Qt::TabFocusReason);
    if (auto* scroll = findChild<QScrollArea*>()) {
        scroll->ensureWidgetVisible(rows_[index + 1]->card);
    }
}

bool BatchOrderDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress) {
        return KorvilaDialog::eventFilter(watched, event);
    }
    const int index = indexOf(watched);
    if (index < 0) {
        return KorvilaDialog::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    Row& row = *rows_[index];
    // Ctrl+Enter saves from any row widget, and it is checked before every other key rule.
    if (isEnter(key) && (key->modifiers() & Qt::ControlModifier)) {
        save();
        return true;
    }
    if (watched == row.suggestions) {
        if (isEnter(key)) {
            // Enter picks the highlighted suggestion; the event is consumed even when nothing is
            // picked.
            const int at = row.suggestions->currentRow();
            if (!busy_ && at >= 0 && at < static_cast<int>(row.shown.size())) {
                pickCustomer(index, row.shown[at]);
            }
            return true;
        }
        // Up from the first suggestion, or Escape, returns focus to the name; other keys move
        // through the list as usual.
        if ((key->key() == Qt::Key_Up && row.suggestions->currentRow() <= 0) ||
            key->key() == Qt::Key_Escape) {
            row.name->setFocus(Qt::OtherFocusReason);
            return true;
        }
        return false;
    }
    // Down from a name whose list is visible and non-empty moves into the list with the first
    // customer highlighted.
    if (watched == row.name && key->key() == Qt::Key_Down && row.suggestions->isVisible() &&
        row.suggestions->count() > 0) {
        row.suggestions->setFocus(Qt::OtherFocusReason);
        row.suggestions->setCurrentRow(0);
        return true;
    }
    // Enter walks through the row: from name to NIK, from NIK to quantity, and from quantity or
    // either chip to the next row's name.
    if (isEnter(key)) {
        if (watched == row.name) {
            row.nik->setFocus(Qt::TabFocusReason);
        } else if (watched == row.nik) {
            row.quantity->setFocus(Qt::TabFocusReason);
        } else {
            nextRow(index);
        }
        return true;
    }
    return KorvilaDialog::eventFilter(watched, event);
}

void BatchOrderDialog::pickCustomer(int index, const CustomerPtr& customer)
{
    if (busy_ || index < 0 || index >= rowCount() || !customer) {
        return;
    }
    Row& row = *rows_[index];
    // The pick lasts until the operator types in the name field again.
    row.customer = customer;
    // Set by the program: no textEdited, so the pick stays.
    row.name->setText(customerLabel(QString::fromStdString(customer->name())));
    row.nik->setText(QString::fromStdString(formattedNik(customer->nik())));
    // refresh makes the NIK field read-only, shows the picked label and clears the suggestions,
    // since a picked row lists none.
    refresh();
    // The NIK is now fixed; the next thing to type is the quantity.
    row.quantity->setFocus(Qt::OtherFocusReason);
    row.quantity->selectAll();
}

std::vector<CustomerPtr> BatchOrderDialog::suggestionsOf(int index) const
{
    if (index < 0 || index >= rowCount()) {
        return {};
    }
    // Returns a copy, so the caller keeps the list as it was at the time of the call.
    return rows_[index]->shown;
}

void BatchOrderDialog::refreshSuggestions(Row& row)
{
    const LedgerPtr ledger = session_->ledger();
    const QString typed = row.name->text();
    const bool picked = static_cast<bool>(row.customer);
    // Nothing is rebuilt when the typed text, the ledger object and the pick are the same as last
    // time. This keeps each refresh from clearing a list the operator is moving through.
    if (typed == row.shownFor && ledger == row.shownLedger && picked == row.shownPicked) {
        return;
    }
    row.shownFor = typed;
    row.shownLedger = ledger;
    row.shownPicked = picked;
    row.shown.clear();
    row.suggestions->clear();
    // A row gets no suggestions when it has a pick, when there is no ledger, or when the name is
    // only spaces.
    if (!picked && ledger && !typed.trimmed().isEmpty()) {
        for (const CustomerPtr& customer : OrderRules::suggestCustomers(*ledger, typed.toStdString())) {
            if (static_cast<int>(row.shown.size()) == maxSuggestions) {
                break;
            }
            row.shown.push_back(customer);
            const QString subtitle =
                customer->nik()
                    ? QStringLiteral("NIK ") + QString::fromStdString(formattedNik(customer->nik()))
                    : QStringLiteral("NIK belum tersimpan");
            auto* item = new QListWidgetItem(korvilaIcon(QStringLiteral("history"), KorvilaColors::mutedInk),
                                             customerLabel(QString::fromStdString(customer->name())) +
                                                 QLatin1Char('\n') + subtitle);
            item->setSizeHint(QSize(0, suggestionHeight));
            row.suggestions->addItem(item);
        }
    }
    // The list is sized to exactly its items, and it is hidden when empty.
    row.suggestions->setFixedHeight(static_cast<int>(row.shown.size()) * suggestionHeight + 4);
    row.suggestions->setVisible(!row.shown.empty());
}

void BatchOrderDialog::refreshRow(Row& row, int index)
{
    // Names follow the row's position, so every refresh reassigns them. Index 1 gives
    // customer-name-1, while its heading counts from 1 and shows the number 2.
    const QString n = QString::number(index);
    row.heading->setText(QStringLiteral("Pemesan %1").arg(index + 1));
    row.heading->setObjectName(QStringLiteral("customer-heading-") + n);
    row.remove->setObjectName(QStringLiteral("remove-customer-row-") + n);
    row.name->setObjectName(QStringLiteral("customer-name-") + n);
    row.nik->setObjectName(QStringLiteral("customer-nik-") + n);
    row.quantity->setObjectName(QStringLiteral("customer-quantity-") + n);
    row.paid->setObjectName(QStringLiteral("customer-paid-") + n);
    row.deposited->setObjectName(QStringLiteral("customer-deposited-") + n);
    row.suggestions->setObjectName(QStringLiteral("customer-suggestions-") + n);
    row.picked->setObjectName(QStringLiteral("customer-picked-") + n);
    row.error->setObjectName(QStringLiteral("customer-error-") + n);
    row.nikWarning->setObjectName(QStringLiteral("customer-nik-warning-") + n);
    row.nikCount->setObjectName(QStringLiteral("customer-nik-count-") + n);
    row.limitWarning->setObjectName(QStringLiteral("customer-limit-warning-") + n);

    // The remove button shows only when a row could be removed, matching removeRow's rule of
    // keeping at least one row.
    row.remove->setVisible(rows_.size() > 1);
    row.remove->setEnabled(!busy_);
    for (QWidget* widget : std::initializer_list<QWidget*>{row.name, row.nik, row.quantity, row.paid,
                                                           row.deposited, row.suggestions}) {
        widget->setEnabled(!busy_);
    }
    // A picked customer's NIK comes from the customer and cannot be edited.
    row.nik->setReadOnly(static_cast<bool>(row.customer));
    row.picked->setVisible(static_cast<bool>(row.customer));
    refreshSuggestions(row);
}

void BatchOrderDialog::refresh()
{
    // A dash is shown when the ledger or the schedule is not found.
    QString remaining = QStringLiteral("—");
    if (const LedgerPtr ledger = session_->ledger(); ledger && ledger->findSchedule(scheduleId_)) {
        remaining = QString::number(ledger->remaining(scheduleId_));
    }
    intro_->setText(
        QStringLiteral("Isi beberapa nama sekaligus. Jumlah 3 menjadi 3 baris: Nama 1, Nama 2, Nama 3. "
                       "Sisa kuota %1 tabung.")
            .arg(remaining));
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        refreshRow(*rows_[i], static_cast<int>(i));
    }
    refreshNikWarnings();
    addRow_->setEnabled(!busy_);
    close_->setEnabled(!busy_);
    // The button shows the sum of the saved rows' quantities; for example, rows of 2 and 3 show 5.
    save_->setText(busy_ ? QStringLiteral("Menyimpan…") : QStringLiteral("Simpan %1 tabung").arg(total()));
    // Saving also requires that the session allows writing.
    save_->setEnabled(!busy_ && session_->canWrite());
    strip_->refresh(*session_);
    // A failure shows once, in the dialog's own words with its own recovery buttons (they keep
    // the rows), so the strip's error card stays hidden here.
    if (auto* card = strip_->findChild<QWidget*>(QStringLiteral("error-card"))) {
        card->hide();
    }
    // The reconcile and retry buttons appear only while a save is pending, and reload appears only
    // on a conflict.
    reconcile_->setVisible(session_->pending().has_value());
    retry_->setVisible(session_->pending().has_value());
    reload_->setVisible(session_->conflict());
    for (QPushButton* button : {reconcile_, retry_, reload_}) {
        button->setEnabled(!busy_);
    }
    // While busy, the dialog cannot be dismissed.
    setDismissible(!busy_);
}

void BatchOrderDialog::setBusy(bool busy)
{
    busy_ = busy;
    // Every change of busy_ refreshes the dialog, so all enabled states follow it.
    refresh();
}

void BatchOrderDialog::setMessage(const QString& text)
{
    showMessage(messageLine_, text);
}

QString BatchOrderDialog::message() const
{
    return messageLine_->text();
}

bool BatchOrderDialog::rowEmpty(const Row& row) const
{
    const QString quantity = row.quantity->text().trimmed();
    // A row with the default quantity 1 and nothing else filled counts as empty.
    return !row.customer && row.name->text().trimmed().isEmpty() && row.nik->text().trimmed().isEmpty() &&
           (quantity.isEmpty() || quantity == QLatin1String("1")) && !row.paid->isChecked() &&
           !row.deposited->isChecked();
}

bool BatchOrderDialog::anyFilled() const
{
    return std::any_of(rows_.begin(), rows_.end(),
                       [this](const std::unique_ptr<Row>& row) { return !rowEmpty(*row); });
}

int BatchOrderDialog::savedRowCount() const
{
    int count = rowCount();
    // Trailing empty rows are not saved, but at least one row always is. For example, rows that
    // are filled, empty, filled, empty give 3, and the empty middle row then fails validation.
    while (count > 1 && rowEmpty(*rows_[count - 1])) {
        --count;
    }
    return count;
}

std::int64_t BatchOrderDialog::total() const
{
    std::int64_t sum = 0;
    for (int i = 0; i < savedRowCount(); ++i) {
        // A quantity that is not a whole number counts as 0 in the total.
        sum += wholeNumber(rows_[i]->quantity->text(), 0).value_or(0);
    }
    return sum;
}

bool BatchOrderDialog::rowsValid() const
{
    // Each saved row needs a name, a quantity above 0 and a NIK that readNik accepts.
    return std::all_of(rows_.begin(), rows_.begin() + savedRowCount(), [](const std::unique_ptr<Row>& row) {
        const auto quantity = wholeNumber(row->quantity->text(), 0);
        return !row->name->text().trimmed().isEmpty() && quantity && *quantity > 0 &&
               readNik(row->nik->text()).valid;
    });
}

QString BatchOrderDialog::rowError(int index) const
{
    // The text is returned only while the line is visible within the dialog, so stale text on a
    // hidden line reads as none.
    if (index < 0 || index >= rowCount() || !rows_[index]->error->isVisibleTo(this)) {
        return {};
    }
    return rows_[index]->error->text();
}

QString BatchOrderDialog::nikCount(int index) const
{
    if (index < 0 || index >= rowCount() || !rows_[index]->nikCount->isVisibleTo(this)) {
        return {};
    }
    return rows_[index]->nikCount->text();
}

QString BatchOrderDialog::limitWarning(int index) const
{
    if (index < 0 || index >= rowCount() || !rows_[index]->limitWarning->isVisibleTo(this)) {
        return {};
    }
    return rows_[index]->limitWarning->text();
}

void BatchOrderDialog::setMonthlyLimit(std::optional<int> limit)
{
    monthlyLimit_ = limit;
    // Only the counts depend on the limit, so only they are refreshed.
    refreshCounts();
}

QString BatchOrderDialog::nikWarning(int index) const
{
    if (index < 0 || index >= rowCount() || !rows_[index]->nikWarning->isVisibleTo(this)) {
        return {};
    }
    return rows_[index]->nikWarning->text();
}

void BatchOrderDialog::setRowError(Row& row, const QString& text, QWidget* focus)
{
    showMessage(row.error, text);
    if (focus) {
        focus->setFocus(Qt::OtherFocusReason);
        if (auto* scroll = findChild<QScrollArea*>()) {
            // The error line was just shown: lay the rows out first, so the scroll goes to where
            // it stands now.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            scroll->ensureWidgetVisible(row.error);
            scroll->ensureWidgetVisible(focus);
            // Once more after the dialog has settled its height around the new lines.
            QPointer<QScrollArea> area(scroll);
            QPointer<QWidget> field(focus);
            QTimer::singleShot(0, this, [area, field] {
                if (area && field) {
                    area->ensureWidgetVisible(field);
                }
            });
        }
    }
}

bool BatchOrderDialog::markInvalidRows()
{
    QWidget* first = nullptr;
    for (int i = 0; i < savedRowCount(); ++i) {
        Row& row = *rows_[i];
        QString text;
        QWidget* field = nullptr;
        const auto quantity = wholeNumber(row.quantity->text(), 0);
        // Each row names only its first failing check, tested in this order: name, then quantity,
        // then NIK.
        if (row.name->text().trimmed().isEmpty()) {
            text = QStringLiteral("Isi nama pemesan.");
            field = row.name;
        } else if (!quantity || *quantity <= 0) {
            text = QStringLiteral("Isi jumlah tabung minimal 1.");
            field = row.quantity;
        } else if (!readNik(row.nik->text()).valid) {
            text = QStringLiteral("Isi NIK 16 angka atau kosongkan.");
            field = row.nik;
        }
        // Every saved row gets its text, which clears the old error of a row that is now valid.
        // Only the first invalid row takes focus and scrolls into view.
        setRowError(row, text, first || !field ? nullptr : field);
        if (field && !first) {
            first = field;
        }
    }
    return first != nullptr;
}

void BatchOrderDialog::markQuotaRow()
{
    const LedgerPtr ledger = session_->ledger();
    if (!ledger || !ledger->findSchedule(scheduleId_)) {
        return;
    }
    // The running sum finds the first row at which the batch passes what is left. With 5 left and
    // quantities 2, 2, 3, the sums are 2, 4, 7, so the third row is marked.
    const std::int64_t left = ledger->remaining(scheduleId_);
    std::int64_t sum = 0;
    for (int i = 0; i < savedRowCount(); ++i) {
        Row& row = *rows_[i];
        sum += wholeNumber(row.quantity->text(), 0).value_or(0);
        if (sum > left) {
            // The error shows the remainder, never below 0, and the sum so far, then selects the
            // quantity for retyping; rows after it are left alone.
            setRowError(row,
                        QStringLiteral("Sisa kuota %1 tabung, sampai baris ini sudah %2 tabung. Kurangi "
                                       "jumlahnya atau simpan sisanya di jadwal lain.")
                            .arg(std::max<std::int64_t>(left, 0))
                            .arg(sum),
                        row.quantity);
            row.quantity->selectAll();
            return;
        }
    }
}

void BatchOrderDialog::refreshNikWarnings()
{
    const LedgerPtr ledger = session_->ledger();
    std::vector<NikLine> lines;
    for (const auto& row : rows_) {
        // Every row takes part, including trailing empty ones, so the indexes in repeats line up
        // with rows_.
        lines.push_back({row->customer ? std::optional<std::string>(row->customer->id()) : std::nullopt,
                         row->name->text().toStdString(),
                         readNik(row->nik->text()).nik.value_or(std::string())});
    }
    // When repeats[i] is set, it is used as an index into lines, and the repeat text quotes that
    // row's name.
    const auto repeats = nikRepeats(lines);
    const Day today = session_->today();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const std::optional<std::string> nik =
            lines[i].nik.empty() ? std::nullopt : std::optional<std::string>(lines[i].nik);
        QString text = nikCheckText(ledger.get(), nik, lines[i].customerId, today);
        // Another customer holding the NIK says enough; a repeat within the batch is named when
        // no one holds it yet.
        const bool held = ledger && nik && !nikHolders(*ledger, *nik, lines[i].customerId).empty();
        if (!held && repeats[i]) {
            const QString repeated =
                nikRepeatedText(*repeats[i], QString::fromStdString(lines[*repeats[i]].name));
            text = text.isEmpty() ? repeated : text + QLatin1Char('\n') + repeated;
        }
        showMessage(rows_[i]->nikWarning, text);
    }
    // The counts depend on the NIKs just read, so they are refreshed after the warnings.
    refreshCounts();
}

namespace {

// Whose orders a row adds to: the NIK typed or picked, and the picked customer.
struct Person
{
    std::optional<std::string> nik;
    std::optional<std::string> customerId;
    bool known() const { return nik || customerId; }
    bool same(const Person& o) const
    {
        // Two rows are the same person when they share a NIK or the same picked customer; a row
        // with neither matches nothing.
        return (nik && nik == o.nik) || (customerId && customerId == o.customerId);
    }
};

} // namespace

void BatchOrderDialog::refreshCounts()
{
    const LedgerPtr ledger = session_->ledger();
    std::vector<Person> people;
    std::vector<std::int64_t> quantities;
    for (const auto& row : rows_) {
        people.push_back({readNik(row->nik->text()).nik,
                          row->customer ? std::optional<std::string>(row->customer->id()) : std::nullopt});
        quantities.push_back(wholeNumber(row->quantity->text(), 0).value_or(0));
    }
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        Row& row = *rows_[i];
        // Without a ledger, or for a row with no NIK and no pick, both the count and the limit
        // warning are cleared.
        if (!ledger || !people[i].known()) {
            showMessage(row.nikCount, QString());
            showMessage(row.limitWarning, QString());
            continue;
        }
        const NikOrderCount count = nikOrderCount(*ledger, people[i].nik, people[i].customerId, scheduleId_);
        // Every row of this batch for the same person adds to the same month.
        std::int64_t adding = 0;
        // The row itself is included. For example, if rows 0 and 2 share a NIK with quantities 2
        // and 3, each of them counts 5 as adding.
        for (std::size_t j = 0; j < rows_.size(); ++j) {
            if (people[j].known() && people[i].same(people[j])) {
                adding += quantities[j];
            }
        }
        showMessage(row.nikCount, nikCountText(count));
        showMessage(row.limitWarning, overMonthlyLimit(monthlyLimit_, count, adding)
                                          ? overLimitText(*monthlyLimit_, count, adding)
                                          : QString());
    }
}

QString BatchOrderDialog::overLimitSummary() const
{
    QStringList lines;
    // Built only from the visible limit warnings of saved rows, one line per row.
    for (int i = 0; i < savedRowCount(); ++i) {
        if (const QString warning = limitWarning(i); !warning.isEmpty()) {
            lines << QStringLiteral("Pemesan %1 (%2): %3")
                         .arg(i + 1)
                         .arg(customerLabel(rows_[i]->name->text()))
                         .arg(warning);
        }
    }
    return lines.join(QLatin1Char('\n'));
}

void BatchOrderDialog::reject()
{
    // Escape and the close button do nothing during a save.
    if (busy_) {
        return;
    }
    // The dialog closes at once when nothing is filled or the discard was already confirmed.
    if (discardConfirmed_ || !anyFilled()) {
        KorvilaDialog::reject();
        return;
    }
    askDiscard();
}

void BatchOrderDialog::askDiscard()
{
    // Only one question is open at a time.
    if (discardQuestion_) {
        return;
    }
    int filled = 0;
    for (const auto& row : rows_) {
        // Counts every filled row, wherever it stands in the list.
        filled += rowEmpty(*row) ? 0 : 1;
    }
    auto* question = new KorvilaDialog(this, QStringLiteral("Tutup tanpa menyimpan?"));
    question->setObjectName(QStringLiteral("discard-orders-dialog"));
    question->setMinimumWidth(420);
    auto* column = new QVBoxLayout(question);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("Tutup tanpa menyimpan?"), question);
    setTextRole(title, TextRole::titleLarge);
    column->addWidget(title);
    auto* text = new QLabel(
        QStringLiteral("Isian %1 pemesan belum disimpan dan akan hilang jika ditutup.").arg(filled),
        question);
    text->setObjectName(QStringLiteral("discard-orders-text"));
    text->setWordWrap(true);
    column->addWidget(text);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    // Keeping what was typed is the safe answer to an Enter pressed out of habit, so keeping is
    // the primary action and discarding (the one that accepts) the text button.
    QPushButton* keep = actionRow(question, buttons,
                                  {.backText = QStringLiteral("Buang isian"),
                                   .backKey = QStringLiteral("discard-orders"),
                                   .confirmText = QStringLiteral("Lanjut mengisi"),
                                   .confirmKey = QStringLiteral("keep-orders"),
                                   .onBack = [question] { question->accept(); },
                                   .onConfirm = [question] { question->reject(); }})
                            .confirm;
    column->addLayout(buttons);
    showButtonFocus(question);
    // Accepted means discard. busy_ is checked again before the dialog closes.
    connect(question, &QDialog::finished, this, [this, question](int result) {
        question->deleteLater();
        discardQuestion_ = nullptr; // answered: the next close asks again
        if (result == QDialog::Accepted && !busy_) {
            discardConfirmed_ = true;
            KorvilaDialog::reject();
        }
    });
    discardQuestion_ = question;
    // open() shows the question without blocking this call; the answer arrives through finished.
    question->open();
    keep->setFocus(Qt::OtherFocusReason);
}

// Drafts follow the saved rows in order, and each name goes through customerLabel.
std::vector<CustomerOrderDraft> BatchOrderDialog::drafts() const
{
    std::vector<CustomerOrderDraft> drafts;
    for (auto it = rows_.begin(); it != rows_.begin() + savedRowCount(); ++it) {
        const auto& row = *it;
        CustomerOrderDraft::Fields fields;
        fields.name = customerLabel(row->name->text()).toStdString();
        fields.quantity = wholeNumber(row->quantity->text(), 0).value_or(0);
        // For a picked customer, the stored id and NIK are saved rather than the text in the
        // field.
        if (row->customer) {
            fields.customerId = row->customer->id();
            fields.nik = row->customer->nik();
        } else {
            fields.nik = normalizeNik(row->nik->text().toStdString());
        }
        fields.paid = row->paid->isChecked();
        fields.deposited = row->deposited->isChecked();
        drafts.emplace_back(std::move(fields));
    }
    return drafts;
}

QCoro::Task<> BatchOrderDialog::save()
{
    if (busy_) {
        co_return;
    }
    if (!rowsValid()) {
        // The message first: it takes room above the buttons, and the marked row must stay in
        // view after that.
        setMessage(invalidRows);
        markInvalidRows();
        co_return;
    }
    // Once every row is valid, earlier row errors are cleared.
    for (const auto& row : rows_) {
        showMessage(row->error, QString());
    }
    // The QPointer watches the dialog across each co_await; after an await, the dialog is used
    // only when self is still set.
    QPointer<BatchOrderDialog> self(this);
    if (const QString over = overLimitSummary(); !over.isEmpty()) {
        setBusy(true); // no second save while the question is open
        auto asking = confirmOverLimit(this, over + QStringLiteral("\n\nPesanan tetap bisa disimpan."));
        const bool anyway = co_await std::move(asking);
        if (!self) {
            co_return;
        }
        self->setBusy(false);
        if (!anyway) {
            co_return;
        }
    }
    LedgerSessionPtr session = self->session_;
    self->setBusy(true);
    setMessage(QString());
    // The rules, drafts, day and schedule id are copied into the lambda, so it reads no state of
    // the dialog. The expected revision comes from the ledger the lambda is handed.
    const OrderRules rules = rulesFor(*session);
    const std::vector<CustomerOrderDraft> drafts = this->drafts();
    const Day today = session->today();
    const std::string scheduleId = scheduleId_;
    auto saving = session->save([rules, drafts, today, scheduleId](const LedgerPtr& ledger) {
        return rules.addBatch(ledger, {.expectedRevision = ledger->revision(),
                                       .today = today,
                                       .scheduleId = scheduleId,
                                       .drafts = drafts});
    });
    // The rest runs only when closeWhenSaved reports that the dialog is still open.
    auto closing = closeWhenSaved(self.data(), std::move(saving));
    const bool stillOpen = co_await std::move(closing);
    if (!stillOpen || !self) {
        co_return;
    }
    self->setBusy(false);
    // The session's error code, or an empty one, is turned into text by message_.
    const std::string code = session->errorCode().value_or(std::string());
    self->setMessage(self->message_(code));
    // A quota failure also marks the row at which the quota runs out.
    if (code == "QUOTA_INSUFFICIENT") {
        self->markQuotaRow();
    }
}

QCoro::Task<> BatchOrderDialog::reload()
{
    if (busy_) {
        co_return;
    }
    QPointer<BatchOrderDialog> self(this);
    LedgerSessionPtr session = session_;
    setBusy(true);
    auto reading = session->refresh();
    const bool ok = co_await std::move(reading);
    if (!self) {
        co_return;
    }
    self->setBusy(false);
    // Success shows a fixed note and keeps the rows; failure shows the text for the session's
    // error.
    self->setMessage(
        ok ? QStringLiteral("Data terbaru sudah dimuat. Periksa kembali isian dan kuota sebelum menyimpan.")
           : self->message_(session->errorCode().value_or(std::string())));
}

QCoro::Task<> BatchOrderDialog::retry()
{
    if (busy_) {
        co_return;
    }
    QPointer<BatchOrderDialog> self(this);
    LedgerSessionPtr session = session_;
    setBusy(true);
    // The session's own retry is used, and the rows are not read.
    auto sending = session->retry();
    auto closing = closeWhenSaved(self.data(), std::move(sending));
    const bool stillOpen = co_await std::move(closing);
    if (!stillOpen || !self) {
        co_return;
    }
    self->setBusy(false);
    self->setMessage(self->message_(session->errorCode().value_or(std::string())));
}

QCoro::Task<> BatchOrderDialog::reconcile()
{
    if (busy_) {
        co_return;
    }
    QPointer<BatchOrderDialog> self(this);
    LedgerSessionPtr session = session_;
    // Unlike reload and retry, reconcile does not set busy_, so the rows stay editable while it
    // runs.
    auto reading = session->reconcile();
    auto closing = closeWhenSaved(self.data(), std::move(reading));
    const bool stillOpen = co_await std::move(closing);
    if (!stillOpen || !self) {
        co_return;
    }
    self->setMessage(self->message_(session->errorCode().value_or(std::string())));
}

} // namespace korvila
