#pragma once
// The primary action of a screen: a rounded button in the brand gradient with a gold border.
// It runs its action when pressed. Without an action and not busy it is drawn faded and does
// nothing; while busy it shows a white spinner instead of its label and cannot be pressed.

#include <QAbstractButton>
#include <functional>

class QVariantAnimation;

namespace korvila {

class LuxuryButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit LuxuryButton(const QString& label = {}, QWidget* parent = nullptr);

    void setLabel(const QString& label);
    QString label() const { return text(); }

    // An empty function means no action.
    void setAction(std::function<void()> action);
    bool hasAction() const { return static_cast<bool>(action_); }

    void setBusy(bool busy);
    bool isBusy() const { return busy_; }

    // 1.0 normally; 0.55 when the button has neither an action nor is busy.
    qreal drawnOpacity() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    std::function<void()> action_;
    bool busy_ = false;
    qreal spin_ = 0;
    QVariantAnimation* spinner_;
};

} // namespace korvila
