/*
 * Implements the two text formatters and the validator adapter that runs one on a QLineEdit. Each
 * edit reaches validate with the proposed text and cursor. The formatter gets the last remembered
 * value and the new one, and its result replaces the input. The remembered value is refreshed from
 * the edit's text, cursor and selection signals, so it holds the state the next edit starts from.
 */
#include "ui/TextFormatters.h"

#include <QLineEdit>
#include <algorithm>

namespace korvila {

TextValue UppercaseNameInput::format(const TextValue&, const TextValue& newValue)
{
    // A value still being composed passes unchanged; only finished text is upper-cased.
    if (newValue.isComposing()) {
        return newValue;
    }
    TextValue result = newValue;
    result.text = newValue.text.toUpper();
    const int length = static_cast<int>(result.text.size());
    // Upper-casing can change the length (some characters become two), so both selection ends are
    // clamped into the new text.
    result.selectionBase = std::clamp(newValue.selectionBase, 0, length);
    result.selectionExtent = std::clamp(newValue.selectionExtent, 0, length);
    return result;
}

TextValue NikInput::format(const TextValue& oldValue, const TextValue& newValue)
{
    const QString& text = newValue.text;
    QString digits;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            digits.append(c);
        } else if (!c.isSpace()) {
            // Any character other than a digit or white space rejects the whole edit, and the old
            // value is kept.
            return oldValue;
        }
    }
    if (digits.size() > 16) {
        return oldValue;
    }
    QString shown;
    for (int i = 0; i < digits.size(); ++i) {
        // A space goes before the 7th and 13th digits, which gives groups of 6, 6 and 4.
        if (i == 6 || i == 12) {
            shown.append(QLatin1Char(' '));
        }
        shown.append(digits[i]);
    }
    const int cursor = std::clamp(newValue.selectionExtent, 0, static_cast<int>(text.size()));
    int n = 0;
    for (int i = 0; i < cursor; ++i) {
        if (text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9')) {
            ++n;
        }
    }
    // Counts the digits left of the cursor and adds one for each group break passed. Example: a
    // cursor after 8 digits maps to 8 + 1 = 9, the end of "123456 78".
    int position = n + (n > 6 ? 1 : 0) + (n > 12 ? 1 : 0);
    position = std::min(position, static_cast<int>(shown.size()));
    return TextValue::at(shown, position);
}

LineEditFormatter::LineEditFormatter(QLineEdit* edit, TextInputFormatter formatter)
    : QValidator(edit), edit_(edit), formatter_(std::move(formatter)), last_(valueOf(edit))
{
    // These signals come after validation, so they carry the value the next edit starts from.
    connect(edit, &QLineEdit::textChanged, this, &LineEditFormatter::remember);
    connect(edit, &QLineEdit::cursorPositionChanged, this, &LineEditFormatter::remember);
    connect(edit, &QLineEdit::selectionChanged, this, &LineEditFormatter::remember);
    // As the validator, the adapter sees every text change through validate, whether it was typed
    // or set by the program.
    edit->setValidator(this);
}

TextValue LineEditFormatter::valueOf(const QLineEdit* edit)
{
    TextValue value;
    value.text = edit->text();
    if (edit->hasSelectedText()) {
        const int start = edit->selectionStart();
        const int end = edit->selectionEnd();
        // The extent is where the cursor stands.
        if (edit->cursorPosition() == start) {
            value.selectionBase = end;
            value.selectionExtent = start;
        } else {
            value.selectionBase = start;
            value.selectionExtent = end;
        }
    } else {
        value.selectionBase = value.selectionExtent = edit->cursorPosition();
    }
    return value;
}

QValidator::State LineEditFormatter::validate(QString& input, int& pos) const
{
    const TextValue result = formatter_(last_, TextValue::at(input, pos));
    // A refused edit comes back as the old value; the line edit then shows that text again.
    input = result.text;
    // The cursor goes to the result's extent, clamped into the returned text.
    pos = std::clamp(result.selectionExtent, 0, static_cast<int>(input.size()));
    return Acceptable;
}

void LineEditFormatter::remember()
{
    last_ = valueOf(edit_);
}

LineEditFormatter* attachFormatter(QLineEdit* edit, TextInputFormatter formatter)
{
    return new LineEditFormatter(edit, std::move(formatter));
}

} // namespace korvila
