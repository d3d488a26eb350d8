#pragma once
// Small pieces the order dialogs share: the message function they show failures through, the
// scrolling dialog body, field labels and the red message line.

#include <QString>
#include <functional>
#include <string_view>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace korvila {

class KorvilaDialog;

// Turns a rule or session failure code into the text the user reads (the workspace passes
// orderMessage).
using MessageFunction = std::function<QString(std::string_view code)>;

// The dialog's frame: the title, a vertically scrolling body of `width` logical pixels and an
// action row at the bottom. Returns the body's column; `actions` receives the action row.
QVBoxLayout* dialogFrame(KorvilaDialog* dialog, const QString& title, int width, QHBoxLayout** actions);

// A label above a field (text fields have no floating label here).
QLabel* fieldLabel(const QString& text, QWidget* parent);

// The failure line in the error colour; hidden while empty.
QLabel* messageLine(QWidget* parent, const QString& key);
void showMessage(QLabel* line, const QString& text);

// Enables or disables one entry of a combo box.
void setEntryEnabled(QComboBox* box, int index, bool enabled);

} // namespace korvila
