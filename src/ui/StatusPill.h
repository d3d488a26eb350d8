#pragma once
// A small rounded label in a status colour on that colour's soft tint: the icon, when given,
// then the label in bold. In a narrow space the label shrinks, then is elided.

#include <QColor>
#include <QWidget>

namespace korvila {

class StatusPill : public QWidget
{
    Q_OBJECT
public:
    // `iconName` is an icon of korvilaIcon, or empty for none.
    StatusPill(const QString& label, const QColor& color, const QString& iconName = {},
               QWidget* parent = nullptr);

    void setLabel(const QString& label);
    QString label() const { return label_; }
    QColor color() const { return color_; }
    QString iconName() const { return iconName_; }
    bool hasIcon() const { return !iconName_.isEmpty(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString label_;
    QColor color_;
    QString iconName_;
};

} // namespace korvila
