#pragma once
// The bottom navigation bar: white, one destination per tab with icon and label; the selected
// destination is drawn in brand dark on a mint indicator, the others in the outline colour.

#include <QWidget>

class QButtonGroup;
class QHBoxLayout;
class QToolButton;

namespace korvila {

class NavigationBar : public QWidget
{
    Q_OBJECT
public:
    explicit NavigationBar(QWidget* parent = nullptr);

    // Adds a destination and returns its index. Its button's objectName is `key` when given.
    int addDestination(const QString& iconName, const QString& label, const QString& key = {});
    int count() const;
    QToolButton* destination(int index) const;

    int currentIndex() const;
    // Selects a destination without emitting destinationSelected.
    void setCurrentIndex(int index);

Q_SIGNALS:
    // The user chose a destination (also when it was already selected).
    void destinationSelected(int index);

private:
    QHBoxLayout* row_;
    QButtonGroup* group_;
};

} // namespace korvila
