#pragma once
// The brand header of the workspace tabs and the print page: brand gradient with a gold
// border, the logo on a light rounded square, the title above the subtitle, and an optional
// action button with a white icon at the end.

#include <QFrame>

class QLabel;
class QToolButton;

namespace korvila {

class WorkspaceHero : public QFrame
{
    Q_OBJECT
public:
    WorkspaceHero(const QString& title, const QString& subtitle, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    QString title() const;
    QString subtitle() const;

    // Adds the trailing action: a round button with the white icon `iconName` and a tooltip.
    // Replaces an earlier action. The caller connects its clicked signal.
    QToolButton* setAction(const QString& iconName, const QString& toolTip);
    QToolButton* action() const { return action_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* title_;
    QLabel* subtitle_;
    QToolButton* action_ = nullptr;
};

} // namespace korvila
