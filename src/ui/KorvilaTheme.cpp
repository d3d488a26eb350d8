/*
 * Implements the theme. A style sheet template with @ placeholders is filled with the
 * KorvilaColors roles, and korvilaTheme installs that sheet on the application together with a
 * matching palette, the interface font and WheelGuard. Text roles, button kinds and cards reach
 * the sheet as dynamic properties (textRole, kind, card) that its attribute selectors match. Each
 * setter writes the property and then repolishes, because the style only evaluates selectors again
 * when a widget is polished. soft pairs status colours with light backgrounds, and css formats a
 * colour for the sheet.
 */
#include "ui/KorvilaTheme.h"

#include "ui/WheelGuard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QStyle>
#include <QWidget>

namespace korvila {

namespace KorvilaColors {

QColor soft(const QColor& color)
{
    const QRgb rgb = color.rgb();
    // Comparison uses rgb(), which ignores alpha, so a status colour with any transparency still
    // matches; success and brand share the same background.
    if (rgb == success.rgb() || rgb == brand.rgb()) {
        return QColor(0xE8, 0xF4, 0xEB);
    }
    if (rgb == warning.rgb()) {
        return QColor(0xFF, 0xF0, 0xDF);
    }
    if (rgb == info.rgb()) {
        return QColor(0xE8, 0xF1, 0xFA);
    }
    if (rgb == danger.rgb()) {
        return QColor(0xFF, 0xED, 0xEA);
    }
    // Every colour not listed above, such as ink or surface, falls back to softNeutral.
    return softNeutral;
}

QString css(const QColor& color)
{
    // HexRgb drops alpha and upper-casing gives the form used in the sheet; for example, brand
    // becomes "#075A46".
    return color.name(QColor::HexRgb).toUpper();
}

} // namespace KorvilaColors

namespace {

const char* textRoleName(TextRole role)
{
    // The switch covers every TextRole enumerator; the return after it is reached only for a value
    // outside the enum, and falls back to body.
    switch (role) {
    case TextRole::headlineLarge:
        return "headlineLarge";
    case TextRole::titleLarge:
        return "titleLarge";
    case TextRole::body:
        return "body";
    case TextRole::bodySmall:
        return "bodySmall";
    case TextRole::error:
        return "error";
    }
    return "body";
}

const char* buttonKindName(ButtonKind kind)
{
    // The switch covers every ButtonKind enumerator; a value outside the enum falls back to
    // filled, which is also how a plain QPushButton looks.
    switch (kind) {
    case ButtonKind::filled:
        return "filled";
    case ButtonKind::tonal:
        return "tonal";
    case ButtonKind::outlined:
        return "outlined";
    case ButtonKind::text:
        return "text";
    case ButtonKind::chip:
        return "chip";
    case ButtonKind::icon:
        return "icon";
    }
    return "filled";
}

// Placeholders in the style sheet template are replaced by the colour roles, so the sheet
// and the palette cannot drift apart.
QString fill(QString sheet)
{
    using namespace KorvilaColors;
    // Order matters because replace works on plain substrings: @brandDark must come before @brand,
    // and @inkMuted before @ink. Otherwise @brandDark would turn into "#075A46Dark", and @inkMuted
    // would similarly keep a "Muted" tail after the ink colour.
    const std::pair<const char*, QColor> roles[] = {
        {"@brandDark", brandDark},
        {"@brand", brand},
        {"@success", success},
        {"@warning", warning},
        {"@info", info},
        {"@danger", danger},
        {"@inkMuted", mutedInk},
        {"@ink", ink},
        {"@outline", outline},
        {"@fieldBorder", fieldBorder},
        {"@hairline", hairline},
        {"@mint", mint},
        {"@page", page},
        {"@surface", surface},
        {"@softNeutral", softNeutral},
        {"@errorContainer", errorContainer},
        {"@gold", gold},
    };
    // Each key replaces every occurrence in the sheet; a placeholder spelled differently from this
    // table stays as literal text.
    for (const auto& [key, colour] : roles) {
        sheet.replace(QLatin1String(key), css(colour));
    }
    return sheet;
}

// The attribute selectors match the strings written by setTextRole, setButtonKind and setCard.
// korvila--KorvilaDialog is the style-sheet spelling of the namespaced class, and its transparent
// background lets the dialog's painted sheet show. The :focus and invalid rules pair a 2px border
// with 1px less padding (9px 11px plus 2 equals 10px 12px plus 1), so the text does not move when
// the border thickens. The combo box drop-down follows the same rule: 36px becomes 35px.
const char* const styleTemplate = R"QSS(
QToolTip { background: @ink; color: @surface; border: none; padding: 4px 8px; border-radius: 6px; }

QLabel[textRole="headlineLarge"] { font-size: 26px; font-weight: 800; color: @ink; }
QLabel[textRole="titleLarge"] { font-size: 21px; font-weight: 700; color: @ink; }
QLabel[textRole="body"] { font-size: 14px; }
QLabel[textRole="bodySmall"] { font-size: 12px; color: @inkMuted; }
QLabel[textRole="error"] { font-size: 14px; color: @danger; }

QFrame[card="true"] { background: @surface; border: 1px solid @hairline; border-radius: 18px; }
QFrame[card="true"] QLabel { border: none; background: transparent; }
QFrame[divider="true"] { background: @hairline; border: none; max-height: 1px; min-height: 1px; }

QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QDateEdit, QComboBox {
    background: @surface; color: @ink; border: 1px solid @fieldBorder; border-radius: 12px;
    padding: 10px 12px; selection-background-color: @mint; selection-color: @ink;
}
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus, QDateEdit:focus, QComboBox:focus {
    border: 2px solid @brand; padding: 9px 11px;
}
QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled, QSpinBox:disabled, QComboBox:disabled {
    color: @inkMuted; border-color: @hairline;
}
QLineEdit[invalid="true"], QPlainTextEdit[invalid="true"] { border: 2px solid @danger; padding: 9px 11px; }
QComboBox { padding-right: 36px; }
QComboBox:focus { padding-right: 35px; }
QComboBox::drop-down { subcontrol-origin: border; subcontrol-position: center right; border: none; width: 36px; }
QComboBox::down-arrow { image: url(:/korvila/icons/arrow_drop_down.svg); width: 24px; height: 24px; }
QComboBox::down-arrow:disabled { image: url(:/korvila/icons/arrow_drop_down_disabled.svg); }
QDateEdit { padding-right: 36px; }
QDateEdit::drop-down { subcontrol-origin: border; subcontrol-position: center right; border: none; width: 36px; }
QDateEdit::down-arrow { image: url(:/korvila/icons/arrow_drop_down.svg); width: 24px; height: 24px; }

QCalendarWidget QWidget#qt_calendar_navigationbar { background: @surface; border-bottom: 1px solid @hairline; }
QCalendarWidget QToolButton { color: @brandDark; font-weight: 700; padding: 4px 10px; border-radius: 10px; min-height: 32px; }
QCalendarWidget QToolButton:hover { background: @softNeutral; }
QCalendarWidget QToolButton::menu-indicator { image: none; width: 0; }
QCalendarWidget QSpinBox { min-height: 0; padding: 2px 6px; border-radius: 8px; }
QCalendarWidget QAbstractItemView { background: @surface; color: @ink; selection-background-color: @brand; selection-color: @surface; outline: none; }
QCalendarWidget QAbstractItemView:disabled { color: @inkMuted; }
QComboBox QAbstractItemView { background: @surface; border: 1px solid @hairline; selection-background-color: @mint; selection-color: @ink; }

QPushButton {
    min-height: 48px; min-width: 48px; padding: 0 20px; border-radius: 12px; border: none;
    background: @brand; color: @surface; font-weight: 700;
}
QPushButton:hover { background: @brandDark; }
QPushButton:disabled { background: @softNeutral; color: @inkMuted; }
QPushButton[kind="tonal"] { background: @mint; color: @brandDark; }
QPushButton[kind="tonal"]:hover { background: @hairline; }
QPushButton[kind="outlined"] { background: @surface; color: @brand; border: 1px solid @outline; }
QPushButton[kind="outlined"]:hover { background: @softNeutral; }
QPushButton[kind="outlined"]:disabled { color: @inkMuted; border-color: @hairline; background: @surface; }
QPushButton[kind="text"] { background: transparent; color: @brand; font-weight: 600; padding: 0 12px; }
QPushButton[kind="text"]:hover { background: @softNeutral; }
QPushButton[kind="text"]:disabled { background: transparent; color: @inkMuted; }
QPushButton[kind="chip"] {
    min-height: 36px; min-width: 0; padding: 0 14px; border-radius: 10px; background: @surface;
    color: @ink; border: 1px solid @hairline; font-weight: 500;
}
QPushButton[kind="chip"]:checked { background: @mint; border-color: @mint; }
QPushButton[kind="chip"]:hover { border-color: @outline; }

QToolButton { border: none; border-radius: 24px; background: transparent; color: @brandDark; }
QToolButton[kind="icon"] { min-width: 48px; min-height: 48px; }
QToolButton:hover { background: @softNeutral; }
QToolButton:disabled { color: @inkMuted; }

QCheckBox { spacing: 10px; color: @ink; }
QCheckBox::indicator { width: 18px; height: 18px; border: 2px solid @outline; border-radius: 4px; background: @surface; }
QCheckBox::indicator:checked { background: @brand; border-color: @brand; image: url(:/korvila/icons/check_small.svg); }
QCheckBox::indicator:disabled { border-color: @hairline; }
QCheckBox::indicator:checked:disabled { background: @hairline; }

QProgressBar { background: @softNeutral; border: none; border-radius: 3px; max-height: 6px; min-height: 6px; text-align: center; color: transparent; }
QProgressBar::chunk { background: @brand; border-radius: 3px; }

QMenu { background: @surface; border: 1px solid @hairline; padding: 6px 0; }
QMenu::item { padding: 8px 20px; color: @ink; }
QMenu::item:selected { background: @mint; }
QMenu::separator { height: 1px; background: @hairline; margin: 4px 0; }

QDialog { background: @surface; }
korvila--KorvilaDialog { background: transparent; }
QMessageBox { background: @surface; }

QScrollArea { background: transparent; border: none; }
QScrollArea > QWidget > QWidget { background: transparent; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar::handle:vertical { background: @hairline; border-radius: 3px; min-height: 32px; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }

QWidget#app-bar { background: @surface; border-bottom: 1px solid @hairline; }
QLabel#app-bar-title { color: @brandDark; font-size: 21px; font-weight: 700; }
QWidget#app-bar QToolButton { color: @brandDark; }

QWidget#navigation-bar { background: @surface; border-top: 1px solid @hairline; }
QToolButton[kind="navigation"] {
    border-radius: 16px; padding: 6px 4px; font-size: 12px; font-weight: 500; color: @outline;
    min-height: 56px;
}
QToolButton[kind="navigation"]:checked { color: @brandDark; font-weight: 700; background: @mint; }
QToolButton[kind="navigation"]:hover { background: @softNeutral; }
QToolButton[kind="navigation"]:checked:hover { background: @mint; }

QWidget#snack-bar { background: @ink; border-radius: 8px; }
QLabel#snack-bar-text { color: @surface; font-size: 14px; }
)QSS";

} // namespace

void repolish(QWidget* widget)
{
    // A null widget is ignored, so callers may pass a widget that might be absent.
    if (!widget) {
        return;
    }
    QStyle* style = widget->style();
    // Unpolish followed by polish makes the style match the sheet's selectors again against the
    // new property values; update schedules the repaint.
    style->unpolish(widget);
    style->polish(widget);
    widget->update();
}

void setTextRole(QWidget* widget, TextRole role)
{
    // The property holds a string such as "titleLarge", which QLabel[textRole="titleLarge"] in the
    // sheet matches.
    widget->setProperty("textRole", QLatin1String(textRoleName(role)));
    repolish(widget);
}

QLabel* roleText(const QString& text, QWidget* parent, TextRole role)
{
    auto* label = new QLabel(text, parent);
    // Word wrap is on for every role text, so long text grows the label in height rather than in
    // width.
    label->setWordWrap(true);
    setTextRole(label, role);
    return label;
}

void setButtonKind(QAbstractButton* button, ButtonKind kind)
{
    button->setProperty("kind", QLatin1String(buttonKindName(kind)));
    // Chips become checkable so the sheet's :checked rule can mark them as chosen; setting another
    // kind later leaves the button checkable.
    if (kind == ButtonKind::chip) {
        button->setCheckable(true);
    }
    repolish(button);
}

void setCard(QWidget* widget, bool card)
{
    // Stored as a bool, which the sheet matches through QFrame[card="true"]; passing false makes
    // that rule stop applying after the repolish.
    widget->setProperty("card", card);
    repolish(widget);
}

QFont korvilaFont(int pixelSize, int weight)
{
    QFont font;
    // Families are tried in order, and the SansSerif hint guides the fallback when none of them is
    // installed.
    font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Roboto"), QStringLiteral("Arial")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    // The int is cast directly to QFont::Weight, so callers pass values from that enum, such as
    // QFont::Bold.
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

QString korvilaStyleSheet()
{
    // The template is filled again on every call, so each caller gets a fresh string.
    return fill(QString::fromUtf8(styleTemplate));
}

void korvilaTheme(QApplication& app)
{
    using namespace KorvilaColors;
    // 14 pixels matches the body text role, so unstyled widgets and body labels share one size.
    app.setFont(korvilaFont(14));

    // Starting from a default palette, each setColor call without a group sets the role for every
    // colour group; the loop below then overrides only the Disabled group.
    QPalette palette;
    palette.setColor(QPalette::Window, page);
    palette.setColor(QPalette::WindowText, ink);
    palette.setColor(QPalette::Base, surface);
    palette.setColor(QPalette::AlternateBase, softNeutral);
    palette.setColor(QPalette::Text, ink);
    palette.setColor(QPalette::PlaceholderText, mutedInk);
    palette.setColor(QPalette::Button, surface);
    palette.setColor(QPalette::ButtonText, brand);
    palette.setColor(QPalette::BrightText, surface);
    palette.setColor(QPalette::Highlight, brand);
    palette.setColor(QPalette::HighlightedText, surface);
    palette.setColor(QPalette::Link, brand);
    palette.setColor(QPalette::LinkVisited, brandDark);
    palette.setColor(QPalette::ToolTipBase, ink);
    palette.setColor(QPalette::ToolTipText, surface);
    palette.setColor(QPalette::Light, surface);
    palette.setColor(QPalette::Midlight, hairline);
    palette.setColor(QPalette::Mid, fieldBorder);
    palette.setColor(QPalette::Dark, outline);
    palette.setColor(QPalette::Shadow, ink);
    // Disabled window, field and button text is drawn in muted ink, the colour the sheet uses for
    // its :disabled rules.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, mutedInk);
    }
    app.setPalette(palette);
    // The sheet is set after the palette; its rules decide the look of the widgets they match, and
    // the palette covers everything else.
    app.setStyleSheet(korvilaStyleSheet());
    WheelGuard::install(app);
}

} // namespace korvila
