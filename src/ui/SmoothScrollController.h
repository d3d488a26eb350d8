#pragma once
// Smooth mouse-wheel scrolling for a scroll area. Each wheel step of `delta` pixels animates
// to base + delta (clamped into the scroll range) over 180 ms with an ease-out cubic curve,
// where the base is the target of a wheel animation still running, else the current offset:
// quick wheel turns add up instead of restarting from wherever the view happens to be.
// With animations disabled (the platform's accessibility setting) a step moves at once.

#include <QObject>
#include <QPointer>
#include <optional>

class QAbstractScrollArea;
class QScrollBar;
class QVariantAnimation;

namespace korvila {

class SmoothScrollController : public QObject
{
    Q_OBJECT
public:
    static constexpr int durationMs = 180;

    // Takes over the wheel of `area`'s viewport (vertical scrolling). Parented to the area.
    explicit SmoothScrollController(QAbstractScrollArea* area);

    void setAnimationsDisabled(bool disabled);
    bool animationsDisabled() const { return animationsDisabled_; }

    // One wheel step of `delta` pixels (positive scrolls down).
    void wheelStep(int delta);

    // The target of the running wheel animation, if any.
    std::optional<int> pendingTarget() const { return pendingTarget_; }
    bool isAnimating() const;
    int offset() const;

    // Pixels one wheel notch scrolls (the toolkit's own rule: lines per notch × single step).
    int pixelsPerNotch() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void animationEnded(int step);

    QPointer<QAbstractScrollArea> area_;
    QVariantAnimation* animation_;
    bool animationsDisabled_ = false;
    std::optional<int> pendingTarget_;
    int steps_ = 0;
    int wheelRemainder_ = 0;
};

} // namespace korvila
