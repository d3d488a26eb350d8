#pragma once
// The white bar at the top of a page: an optional back button, the title in brand dark and
// trailing icon actions.

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace korvila {

class AppBar : public QWidget
{
    Q_OBJECT
public:
    explicit AppBar(const QString& title, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;

    // Shows a back button (objectName "app-bar-back", tooltip "Kembali") that emits backClicked.
    QToolButton* showBackButton();
    // Adds a trailing icon action with a tooltip; objectName `key` when given.
    QToolButton* addAction(const QString& iconName, const QString& toolTip, const QString& key = {});

Q_SIGNALS:
    void backClicked();

private:
    QHBoxLayout* row_;
    QLabel* title_;
    QToolButton* back_ = nullptr;
};

} // namespace korvila
