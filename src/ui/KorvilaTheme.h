#pragma once
// The Korvila look: colour roles, text roles, button kinds and the one theme that styles the
// whole application. Screens never write literal colours or fonts; they use these roles.

#include <QColor>
#include <QFont>
#include <QString>

class QAbstractButton;
class QApplication;
class QLabel;
class QWidget;

namespace korvila {

namespace KorvilaColors {

inline constexpr QColor brand{0x07, 0x5A, 0x46};
inline constexpr QColor brandDark{0x06, 0x47, 0x3D};
inline constexpr QColor success{0x17, 0x66, 0x3C};
inline constexpr QColor warning{0x93, 0x45, 0x00};
inline constexpr QColor info{0x17, 0x5A, 0x95};
inline constexpr QColor danger{0x9B, 0x30, 0x29};
inline constexpr QColor ink{0x1B, 0x30, 0x2B};
inline constexpr QColor mutedInk{0x5C, 0x70, 0x66};
inline constexpr QColor outline{0x52, 0x64, 0x5D};
inline constexpr QColor fieldBorder{0x7A, 0x8E, 0x83};
inline constexpr QColor hairline{0xDC, 0xE5, 0xDF};
inline constexpr QColor mint{0xD5, 0xEA, 0xDF};
inline constexpr QColor page{0xF7, 0xF8, 0xF5};
inline constexpr QColor surface{0xFF, 0xFF, 0xFF};
inline constexpr QColor softNeutral{0xF0, 0xF3, 0xF0};
inline constexpr QColor errorContainer{0xFF, 0xED, 0xEA};
// Gold edge of the brand gradient (primary action and brand header).
inline constexpr QColor gold{0xC6, 0xAD, 0x79};

// The light background that goes with a status colour; any other colour gets soft neutral.
QColor soft(const QColor& color);

// "#RRGGBB" for style sheets.
QString css(const QColor& color);

} // namespace KorvilaColors

// Text styles of the theme, selected on a QLabel (or any widget) by a dynamic property.
enum class TextRole
{
    headlineLarge, // 26, weight 800
    titleLarge,    // 21, weight 700
    body,          // 14
    bodySmall,     // 12, muted ink
    error,         // 14, danger colour
};

// Button looks of the theme. A plain QPushButton is filled.
enum class ButtonKind
{
    filled,
    tonal,
    outlined,
    text,
    chip, // checkable choice chip: white, mint when checked
    icon, // round 48 x 48 tool button
};

void setTextRole(QWidget* widget, TextRole role);
// A word-wrapped label in `role`.
QLabel* roleText(const QString& text, QWidget* parent, TextRole role = TextRole::body);
void setButtonKind(QAbstractButton* button, ButtonKind kind);
// Marks a QFrame as the standard white card with a hairline border.
void setCard(QWidget* widget, bool card = true);
// Re-applies the style sheet after a dynamic property used by it changed.
void repolish(QWidget* widget);

// The interface font: "Segoe UI", then "Roboto", then "Arial", at a pixel size and weight.
QFont korvilaFont(int pixelSize = 14, int weight = QFont::Normal);

// The application style sheet (for tests and for windows styled apart from the application).
QString korvilaStyleSheet();

// Applies palette, font and style sheet once for the whole application.
void korvilaTheme(QApplication& app);

} // namespace korvila
