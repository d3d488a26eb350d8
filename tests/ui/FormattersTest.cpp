/*
 * Checks the input formatters and the customer and colour helpers used by the screens. NikInput
 * and UppercaseNameInput are pure functions from an old and a new TextValue to a corrected
 * TextValue, so they are tested row by row from tables. attachFormatter then wires the same
 * formatters into a real QLineEdit, which is driven with key clicks, paste and backspace.
 * customerLabel and matchesCustomer are checked for trimming, case and NIK digit matching, and
 * KorvilaColors::soft for the tint it gives each colour.
 */
#include "GuiTest.h"
#include "ui/CustomerFormat.h"
#include "ui/KorvilaTheme.h"
#include "ui/TextFormatters.h"

#include <QClipboard>
#include <QLineEdit>
#include <gtest/gtest.h>

using namespace korvila;

namespace korvila {
// Google Test finds this printer by argument-dependent lookup, so it must sit in namespace korvila
// beside TextValue. With it, a failed EXPECT_EQ on whole values prints the text, the selection and
// the composing range instead of raw bytes.
void PrintTo(const TextValue& value, std::ostream* out)
{
    *out << '"' << value.text.toStdString() << "\" selection " << value.selectionBase << ".."
         << value.selectionExtent << " composing " << value.composingStart << ".." << value.composingEnd;
}
} // namespace korvila

namespace {

// One table row. name labels the failure message, oldValue is the field before the edit, newValue
// is the field as the edit left it, and expected is what format must return.
struct NikCase
{
    const char* name;
    TextValue oldValue;
    TextValue newValue;
    TextValue expected;
};

TEST(NikInput, FormatsDigitsAndKeepsTheCursorAmongThem)
{
    // This is the maximum of sixteen digits, already grouped as 6, space, 6, space, 4, so a cursor
    // at its end is at 18.
    const QString sixteen = QStringLiteral("123456 789012 3456");
    // Cursor rule traced by these rows: count the digits before the cursor in the new text, then
    // put the cursor after that many digits in the regrouped text. For example, 1234567890 with
    // the cursor at 7 has seven digits before it and becomes 123456 7890 with the cursor at 8.
    // With exactly six digits before it, the cursor stays at 6, in front of the space.
    const NikCase cases[] = {
        {"a letter is refused", TextValue::at("1234", 4), TextValue::at("1234a", 5),
         TextValue::at("1234", 4)},
        {"a dash is refused", TextValue::at("", 0), TextValue::at("12-3", 4), TextValue::at("", 0)},
        {"pasted digits with a blank regroup", TextValue::at("", 0), TextValue::at("1234 5678", 9),
         TextValue::at("123456 78", 9)},
        {"a 17th digit is refused", TextValue::at(sixteen, 18), TextValue::at(sixteen + "7", 19),
         TextValue::at(sixteen, 18)},
        {"seven digits: six, a space, one", TextValue::at("123456", 6), TextValue::at("1234567", 7),
         TextValue::at("123456 7", 8)},
        {"six digits: no space", TextValue::at("12345", 5), TextValue::at("123456", 6),
         TextValue::at("123456", 6)},
        {"cursor after the 7th digit lands after the space and that digit", TextValue::at("", 0),
         TextValue::at("1234567890", 7), TextValue::at("123456 7890", 8)},
        {"cursor after the 13th digit passes both spaces", TextValue::at("", 0),
         TextValue::at("12345678901234", 13), TextValue::at("123456 789012 34", 15)},
        {"cursor after exactly 6 digits stays before the space", TextValue::at("", 0),
         TextValue::at("12345678", 6), TextValue::at("123456 78", 6)},
        {"typing inside keeps the cursor behind the typed digit", TextValue::at("123456 78", 3),
         TextValue::at("1239456 78", 4), TextValue::at("123945 678", 4)},
        {"deleting the space before a digit keeps the grouping", TextValue::at("123456 78", 7),
         TextValue::at("12345678", 6), TextValue::at("123456 78", 6)},
        {"a cursor beyond the text is clamped", TextValue::at("", 0), TextValue::at("123", 99),
         TextValue::at("123", 3)},
        {"white space only gives an empty field", TextValue::at("", 0), TextValue::at(" \t ", 3),
         TextValue::at("", 0)},
        {"an input method's composing range is dropped", TextValue::at("", 0),
         TextValue{"1234567", 7, 7, 0, 7}, TextValue::at("123456 7", 8)},
        {"a non-ASCII digit is refused", TextValue::at("12", 2), TextValue::at(QStringLiteral("12\u0663"), 3),
         TextValue::at("12", 2)},
    };
    // Only text and selection are compared against the row. Every result must also come back
    // without a composing range, even when the input had one.
    for (const auto& c : cases) {
        const TextValue result = NikInput::format(c.oldValue, c.newValue);
        EXPECT_EQ(result.text, c.expected.text) << c.name;
        EXPECT_EQ(result.selectionBase, c.expected.selectionBase) << c.name;
        EXPECT_EQ(result.selectionExtent, c.expected.selectionExtent) << c.name;
        EXPECT_FALSE(result.isComposing()) << c.name;
    }
}

TEST(UppercaseNameInput, UpperCasesAndClampsTheSelection)
{
    // Upper-casing can change the length, so the selection keeps the same numbers and is only
    // clamped into 0..length, not shifted. While an input method is composing, the value is
    // returned untouched.
    const NikCase cases[] = {
        {"letters are upper-cased, cursor kept", TextValue::at("", 0), TextValue::at("budi s", 3),
         TextValue::at("BUDI S", 3)},
        {"a selection is kept", TextValue::at("", 0), TextValue{"siti", 1, 3, -1, -1},
         TextValue{"SITI", 1, 3, -1, -1}},
        // "ß" upper-cases to "SS": the text grows and the cursor stays where it was.
        {"growing text keeps the cursor", TextValue::at("", 0), TextValue::at(QStringLiteral("straße"), 6),
         TextValue::at(QStringLiteral("STRASSE"), 6)},
        {"a cursor beyond the new text is clamped", TextValue::at("", 0), TextValue{"ani", 9, 12, -1, -1},
         TextValue{"ANI", 3, 3, -1, -1}},
        {"a negative selection is clamped to 0", TextValue::at("", 0), TextValue{"ani", -1, -1, -1, -1},
         TextValue{"ANI", 0, 0, -1, -1}},
        {"composing input is left alone", TextValue::at("", 0), TextValue{"ab", 2, 2, 0, 2},
         TextValue{"ab", 2, 2, 0, 2}},
    };
    for (const auto& c : cases) {
        // Whole values are compared here, composing range included, so the PrintTo above is what
        // shows up on failure.
        EXPECT_EQ(UppercaseNameInput::format(c.oldValue, c.newValue), c.expected) << c.name;
    }
}

TEST(CustomerFormat, LabelAndSearch)
{
    // Surrounding blanks and the newline are trimmed, and the rest is upper-cased.
    EXPECT_EQ(customerLabel(QStringLiteral("  Budi Santoso \n")), QStringLiteral("BUDI SANTOSO"));

    const std::optional<QString> nik = QStringLiteral("3201234567890123");
    struct Case
    {
        const char* query;
        std::optional<QString> nik;
        bool matches;
    };
    // Rules shown by these rows: a blank query matches anything, and the query is trimmed and
    // compared to the name without regard to case. Spaces in a digit query are dropped before
    // looking for it inside the NIK. A missing NIK behaves like empty text, so a digit query then
    // fails.
    const Case cases[] = {
        {"   ", std::nullopt, true},
        {"", nik, true},
        {"santo", nik, true},              // lower-case query, upper-case name
        {"  SANTO ", nik, true},           // trimmed and lower-cased
        {"320123 45", nik, true},          // first eight digits typed with the grouping space
        {"32012345", nik, true},           // without the space
        {"7890", nik, true},               // a part of the NIK
        {"320124", nik, false},            // digits the NIK does not contain
        {"32012345", std::nullopt, false}, // no NIK counts as empty text
        {"andi", nik, false},
    };
    for (const auto& c : cases) {
        // The name is fixed, so each row varies only the NIK and the query.
        EXPECT_EQ(matchesCustomer(QStringLiteral("BUDI SANTOSO"), c.nik, QString::fromUtf8(c.query)),
                  c.matches)
            << "query \"" << c.query << "\"";
    }
}

TEST(LineEditFormatter, AppliesTheFormatterToWhatTheUserTypes)
{
    QLineEdit nik;
    // The formatter runs on every user edit. The textEdited listener records each emitted text so
    // the test can prove that listeners never see unformatted input.
    attachFormatter(&nik, NikInput());
    QStringList edited;
    QObject::connect(&nik, &QLineEdit::textEdited, [&](const QString& text) { edited.append(text); });
    test::showAt(&nik, {300, 48});
    nik.setFocus();

    QTest::keyClicks(&nik, QStringLiteral("1234567"));
    EXPECT_EQ(nik.text(), QStringLiteral("123456 7"));
    EXPECT_EQ(nik.cursorPosition(), 8);
    // Listeners only ever see formatted text.
    EXPECT_EQ(edited.last(), QStringLiteral("123456 7"));
    for (const QString& text : edited) {
        // Each recorded text must already be a fixed point of format; the cursor passed here does
        // not affect the text.
        EXPECT_EQ(NikInput::format({}, TextValue::at(text, 0)).text, text);
    }

    // A letter is refused, leaving both the text and the cursor as they were.
    QTest::keyClicks(&nik, QStringLiteral("x"));
    EXPECT_EQ(nik.text(), QStringLiteral("123456 7"));
    EXPECT_EQ(nik.cursorPosition(), 8);

    // Pasting digits with a blank in the middle of the text.
    QGuiApplication::clipboard()->setText(QStringLiteral("12 3"));
    // Pasting 12 3 at 3 gives 12312 3456 7, ten digits, which regroup to 123123 4567. Six digits
    // lie before the cursor, so it lands at 6, in front of the space.
    nik.setCursorPosition(3);
    nik.paste();
    EXPECT_EQ(nik.text(), QStringLiteral("123123 4567"));
    EXPECT_EQ(nik.cursorPosition(), 6);

    // Backspace over the grouping space removes it; the digits regroup.
    nik.setText(QStringLiteral("123456 78"));
    nik.setCursorPosition(7);
    // Removing the space leaves 12345678 with the cursor at 6, which regroups to the same text
    // with the cursor kept at 6.
    QTest::keyClick(&nik, Qt::Key_Backspace);
    EXPECT_EQ(nik.text(), QStringLiteral("123456 78"));
    EXPECT_EQ(nik.cursorPosition(), 6);

    // Typing at 6 inserts the digits before the trailing 78. After 90123456 the field holds
    // sixteen digits, so the final 7 and 8 are refused.
    QTest::keyClicks(&nik, QStringLiteral("9012345678"));
    EXPECT_EQ(nik.text(), QStringLiteral("123456 901234 5678"));
    // The field is full, so even one more digit is refused.
    QTest::keyClicks(&nik, QStringLiteral("1"));
    EXPECT_EQ(nik.text(), QStringLiteral("123456 901234 5678"));

    QLineEdit name;
    attachFormatter(&name, UppercaseNameInput());
    test::showAt(&name, {300, 48});
    QTest::keyClicks(&name, QStringLiteral("siti aminah"));
    EXPECT_EQ(name.text(), QStringLiteral("SITI AMINAH"));
    // Position 4 lies between SITI and the space. The typed k is upper-cased, and the cursor ends
    // after it at 5.
    name.setCursorPosition(4);
    QTest::keyClicks(&name, QStringLiteral("k"));
    EXPECT_EQ(name.text(), QStringLiteral("SITIK AMINAH"));
    EXPECT_EQ(name.cursorPosition(), 5);
}

TEST(KorvilaColors, SoftTintOfAStatusColour)
{
    using namespace KorvilaColors;
    // The brand colour shares the success tint, and a colour outside the palette falls back to the
    // outline tint.
    const std::pair<QColor, QColor> cases[] = {
        {success, QColor(0xE8, 0xF4, 0xEB)},
        {brand, QColor(0xE8, 0xF4, 0xEB)},
        {warning, QColor(0xFF, 0xF0, 0xDF)},
        {info, QColor(0xE8, 0xF1, 0xFA)},
        {danger, QColor(0xFF, 0xED, 0xEA)},
        {outline, QColor(0xF0, 0xF3, 0xF0)},
        {QColor(0x12, 0x34, 0x56), QColor(0xF0, 0xF3, 0xF0)},
    };
    for (const auto& [colour, tint] : cases) {
        EXPECT_EQ(soft(colour), tint) << colour.name().toStdString();
    }
}

} // namespace
