#pragma once
// Input formatters for text fields as pure functions over the field's value, and the one
// adapter that applies such a function to a QLineEdit.

#include <QString>
#include <QValidator>
#include <functional>

class QLineEdit;

namespace korvila {

// A text field's value: its text, its selection (base and extent; equal when it is a cursor)
// and the range an input method is still composing (none when start < 0 or empty).
struct TextValue
{
    QString text;
    int selectionBase = 0;
    int selectionExtent = 0;
    int composingStart = -1;
    int composingEnd = -1;

    static TextValue at(const QString& text, int cursor) { return {text, cursor, cursor, -1, -1}; }
    bool isComposing() const { return composingStart >= 0 && composingEnd > composingStart; }
    int cursor() const { return selectionExtent; }
    bool operator==(const TextValue&) const = default;
};

// (old value, new value) -> value to show.
using TextInputFormatter = std::function<TextValue(const TextValue& oldValue, const TextValue& newValue)>;

// Name fields: the text upper-cased, the selection clamped into the new text. Left alone while
// an input method is composing.
struct UppercaseNameInput
{
    static TextValue format(const TextValue& oldValue, const TextValue& newValue);
    TextValue operator()(const TextValue& oldValue, const TextValue& newValue) const
    {
        return format(oldValue, newValue);
    }
};

// NIK fields: digits and white space only, at most 16 digits (else the old value stays), shown
// in groups of 6, 6 and 4; the cursor keeps its place among the digits.
struct NikInput
{
    static TextValue format(const TextValue& oldValue, const TextValue& newValue);
    TextValue operator()(const TextValue& oldValue, const TextValue& newValue) const
    {
        return format(oldValue, newValue);
    }
};

// Applies a formatter to a QLineEdit. It is the line edit's validator, so the formatted text
// is what the edit holds before any signal is emitted: textEdited and textChanged report only
// the formatted value. Text set by the program passes through the formatter too (both
// formatters leave their own output unchanged). Parented to the line edit.
class LineEditFormatter : public QValidator
{
    Q_OBJECT
public:
    LineEditFormatter(QLineEdit* edit, TextInputFormatter formatter);

    // The value of a line edit as the formatter sees it.
    static TextValue valueOf(const QLineEdit* edit);

    State validate(QString& input, int& pos) const override;

private:
    void remember();

    QLineEdit* edit_;
    TextInputFormatter formatter_;
    TextValue last_;
};

// Attaches `formatter` to `edit`; returns the adapter (owned by the edit).
LineEditFormatter* attachFormatter(QLineEdit* edit, TextInputFormatter formatter);

} // namespace korvila
