#pragma once
// Small pieces the order dialogs share: the message function they show failures through, the
// scrolling dialog body sized to its content, field labels, the red message line, the muted hint
// line and the primary action that Enter presses.

#include "domain/NikCheck.h"
#include "domain/NikHolders.h"
#include "domain/NikOrderCounts.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QComboBox;
class QDialog;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace korvila {

class KorvilaDialog;

// Turns a rule or session failure code into the text the user reads (the workspace passes
// orderMessage).
using MessageFunction = std::function<QString(std::string_view code)>;

// The dialog's frame: the title, a vertically scrolling body of `width` logical pixels and an
// action row at the bottom. Returns the body's column; `actions` receives the action row. The
// dialog takes the height of its content, at most what the screen offers; the rest scrolls.
QVBoxLayout* dialogFrame(KorvilaDialog* dialog, const QString& title, int width, QHBoxLayout** actions);

// Sizes `dialog` to the content of `scroll` (on show and whenever that content's layout
// changes), never taller than the screen's available height; beyond that the content scrolls.
void fitToContent(QDialog* dialog, QScrollArea* scroll);

// The dialog's primary action: Enter presses it wherever the focused control does not use Enter
// itself. Other buttons (`secondaryAction`) press on Enter only while they have the focus.
void primaryAction(QPushButton* button);
void secondaryAction(QPushButton* button);

// A visible ring on the focused button of `dialog` (keyboard users must see where Space and
// Enter go).
void showButtonFocus(QWidget* dialog);

// A plain dialog: the title, the text and below them the returned column, for fields and an
// action row (key "dialog-title", "dialog-text").
QVBoxLayout* simpleDialog(KorvilaDialog* dialog, const QString& title, const QString& text, int width);

// The pair of buttons a dialog ends with, added to `row` in this order: a text button that backs
// out (`back`, Enter presses it only while it has the focus) and the filled primary action
// (`confirm`, Enter presses it). Without `onBack` backing out rejects the dialog; without
// `onConfirm` confirming accepts it. A text may be left empty when the dialog sets it later.
struct ActionRow
{
    QString backText{};
    QString backKey{};
    QString confirmText{};
    QString confirmKey{};
    std::function<void()> onBack{};
    std::function<void()> onConfirm{};
};
struct ActionButtons
{
    QPushButton* back;
    QPushButton* confirm;
};
ActionButtons actionRow(QDialog* dialog, QHBoxLayout* row, const ActionRow& buttons);

// Awaits a dialog's save (or resend, or read-back); one that went through accepts the dialog.
// True when the dialog is still open after a save that did not go through (the caller shows
// why); false when it closed or is gone.
QCoro::Task<bool> closeWhenSaved(QPointer<QDialog> dialog, QCoro::Task<bool> saving);

// A label above a field (text fields have no floating label here).
QLabel* fieldLabel(const QString& text, QWidget* parent);

// The failure line in the error colour; hidden while empty.
QLabel* messageLine(QWidget* parent, const QString& key);
void showMessage(QLabel* line, const QString& text);

// A short muted line (why a button is not available yet, a keyboard hint); hidden while empty.
QLabel* hintLine(QWidget* parent, const QString& key);

// A warning in the warning colour (a NIK held by someone else); hidden while empty.
QLabel* warningLine(QWidget* parent, const QString& key);

// A NIK field read the way the ledger stores it (normalizeNik): `valid` unless the text, once its
// white space is removed, is neither empty nor 16 digits; `nik` is none while blank or invalid.
struct NikField
{
    bool valid = true;
    std::optional<std::string> nik;
};
NikField readNik(const QString& text);

// The warning for a NIK that other customers hold ("NIK ini sudah dipakai oleh BUDI …"); empty
// when no one else holds it.
QString nikHeldText(const std::vector<NikHolder>& holders);
// The warning for a batch line whose NIK another line (`row`, counted from 0, named `name`) gives
// to someone else.
QString nikRepeatedText(std::size_t row, const QString& name);

// What looks wrong in a complete NIK ("Periksa NIK dengan KTP: …"); empty when nothing does.
// A warning only: such a NIK can still be saved.
QString nikDoubtText(const std::vector<NikDoubt>& doubts);
// The doubts about `nik` (when complete) and then who else holds it, one per line; empty when
// neither applies. `self` is the customer the NIK is typed for.
QString nikCheckText(const Ledger* ledger, const std::optional<std::string>& nik,
                     const std::optional<std::string>& self, Day today);

// The orders one person already has, shown beside a NIK or a picked customer: "Bulan ini: 3
// pesanan, 1 di jadwal ini."
QString nikCountText(const NikOrderCount& count);
// The warning for one person past the monthly limit once `adding` more orders are saved.
QString overLimitText(int limit, const NikOrderCount& count, std::int64_t adding);

// A question in a plain dialog (key `key`) ending in a text button and the filled primary action.
// Normally the primary action answers yes; with `backAnswersYes` the text button does, for
// questions whose safe answer (the one Enter gives) is no. True when answered yes.
struct Question
{
    QString key{};
    QString title{};
    QString text{};
    QString backText{};
    QString backKey{};
    QString confirmText{};
    QString confirmKey{};
    bool backAnswersYes = false;
};
QCoro::Task<bool> askQuestion(QWidget* parent, Question question);

// Asks before saving orders past the monthly limit per NIK; `text` says whose. True when the
// operator chose to save anyway ("Tetap simpan"); checking again is the default answer.
QCoro::Task<bool> confirmOverLimit(QWidget* parent, const QString& text);

// Enables or disables one entry of a combo box.
void setEntryEnabled(QComboBox* box, int index, bool enabled);

} // namespace korvila
