/*
 * Tests the wheel scroll animation that a SmoothScrollController adds to a QScrollArea. The
 * fixture shows a 400×300 area over a page 5000 pixels tall. Each test drives the controller
 * through wheelStep or through real wheel events on the viewport. It reads pendingTarget while an
 * animation runs, and reads the scroll bar value once settle reports that the animation has
 * stopped. The cases cover steps that add up, clamping at both ends, the path with animations
 * disabled, and half-notch wheel deltas.
 */
#include "GuiTest.h"
#include "ui/SmoothScrollController.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <gtest/gtest.h>

using namespace korvila;

namespace {

struct ScrollFixture : ::testing::Test
{
    QScrollArea area;
    SmoothScrollController* controller = nullptr;

    void SetUp() override
    {
        auto* content = new QWidget;
        // A page much taller than the 300-pixel viewport gives a scroll range well above 1000,
        // which the clamping cases rely on.
        content->setFixedSize(380, 5000);
        area.setWidget(content);
        // The controller is created after the content is set and before the area is shown.
        controller = new SmoothScrollController(&area);
        test::showAt(&area, {400, 300});
        ASSERT_GT(bar()->maximum(), 1000);
    }
    QScrollBar* bar() { return area.verticalScrollBar(); }
    // Returns false if the animation is still running when waitUntil gives up, so callers assert
    // on the result before reading the bar.
    bool settle()
    {
        return test::waitUntil([&] { return !controller->isAnimating(); });
    }
};

// The second step counts from the pending target, not from the position reached: 100 + 100 = 200,
// even though the bar is still below 200 when the step arrives.
TEST_F(ScrollFixture, QuickStepsAddUpFromThePendingTarget)
{
    controller->wheelStep(100);
    ASSERT_EQ(controller->pendingTarget(), 100);
    // Let the first animation run part of the way, then turn the wheel again.
    test::waitUntil([&] { return bar()->value() > 0; }, std::chrono::milliseconds(150));
    const int reached = bar()->value();
    // Proves that the second step lands mid-animation; otherwise the case would not tell
    // target-based from position-based adding.
    ASSERT_LT(reached, 200);
    controller->wheelStep(100);
    EXPECT_EQ(controller->pendingTarget(), 200);
    ASSERT_TRUE(settle());
    EXPECT_EQ(bar()->value(), 200);
    // Once the bar reaches the target, the target is cleared, so a later step starts from the real
    // position.
    EXPECT_FALSE(controller->pendingTarget().has_value());

    // Two steps with no time between them end at the sum too.
    controller->wheelStep(100);
    controller->wheelStep(100);
    ASSERT_TRUE(settle());
    // From 200, two back-to-back steps give 200 + 100 + 100 = 400.
    EXPECT_EQ(bar()->value(), 400);

    // Steps back up are clamped at the top.
    controller->wheelStep(-300);
    controller->wheelStep(-300);
    // From 400, the first step targets 100, and the second would give -200, which is clamped to 0.
    EXPECT_EQ(controller->pendingTarget(), 0);
    ASSERT_TRUE(settle());
    EXPECT_EQ(bar()->value(), 0);
}

TEST_F(ScrollFixture, AtTheEndAStepStartsNoAnimation)
{
    // At the maximum, a downward step clamps to the current value, so there is nothing to animate
    // and no target is kept.
    bar()->setValue(bar()->maximum());
    controller->wheelStep(100);
    EXPECT_FALSE(controller->isAnimating());
    EXPECT_FALSE(controller->pendingTarget().has_value());
    EXPECT_EQ(bar()->value(), bar()->maximum());
}

TEST_F(ScrollFixture, DisabledAnimationsMoveAtOnce)
{
    controller->setAnimationsDisabled(true);
    controller->wheelStep(100);
    EXPECT_EQ(bar()->value(), 100);
    EXPECT_FALSE(controller->isAnimating());
}

TEST_F(ScrollFixture, WheelNotchesOnTheViewportAreSmoothSteps)
{
    const auto notch = [&](int angle) {
        // A vertical angle delta of -120 is one standard wheel notch turned toward the user, which
        // scrolls the page down.
        QWheelEvent event(QPointF(50, 50), area.viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                          QPoint(0, angle), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(area.viewport(), &event);
        return event.isAccepted();
    };
    const int perNotch = controller->pixelsPerNotch();
    ASSERT_GT(perNotch, 0);
    EXPECT_TRUE(notch(-120));
    EXPECT_TRUE(notch(-120));
    // Both events were accepted by the viewport and became smooth steps, 2 × pixelsPerNotch in
    // total.
    EXPECT_EQ(controller->pendingTarget(), 2 * perNotch);
    // Half notches of a high-resolution wheel add up to a whole one.
    notch(-60);
    // Two -60 deltas add up to one -120 notch, which brings the target to 3 × pixelsPerNotch.
    notch(-60);
    EXPECT_EQ(controller->pendingTarget(), 3 * perNotch);
    ASSERT_TRUE(settle());
    EXPECT_EQ(bar()->value(), 3 * perNotch);
}

} // namespace
