// The wheel over value controls: a closed, unfocused drop-down (or spin box) inside a scroll area
// keeps its value and the area scrolls; a focused one chooses. Real wheel events go through the
// application, as the platform delivers them (spontaneous, so the focus policy counts too).
#include "GuiTest.h"

#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>
#include <functional>
#include <gtest/gtest.h>

using namespace korvila;

namespace {

struct ValueControl
{
    const char* name;
    std::function<QWidget*()> make;
    std::function<int(QWidget*)> value;
};

void turnWheel(QWidget* target, int angle)
{
    const QPointF local = QRectF(target->rect()).center();
    QWheelEvent wheel(local, target->mapToGlobal(local), QPoint(), QPoint(0, angle), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // As the platform delivers it: spontaneous, through the application (sendEvent would make it
    // a synthesized event, which the toolkit never propagates to the parents).
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    QApplication::instance()->notify(target, &wheel);
    QApplication::processEvents();
}

TEST(WheelGuard, ClosedControlsScrollThePageFocusedOnesChoose)
{
    const ValueControl controls[] = {
        {"drop-down",
         [] {
             auto* combo = new QComboBox;
             combo->addItems(
                 {QStringLiteral("17/12/2026"), QStringLiteral("20/12/2026"), QStringLiteral("24/12/2026")});
             return combo;
         },
         [](QWidget* w) { return static_cast<QComboBox*>(w)->currentIndex(); }},
        {"spin box",
         [] {
             auto* spin = new QSpinBox;
             spin->setRange(0, 10);
             spin->setValue(5);
             return spin;
         },
         [](QWidget* w) { return static_cast<QSpinBox*>(w)->value(); }},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* outer = new QVBoxLayout(&window);
        auto* area = new QScrollArea(&window);
        outer->addWidget(area);
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        auto* other = new QSpinBox(content); // takes the focus first, as a form's first field would
        column->addWidget(other);
        QWidget* control = c.make();
        column->addWidget(control);
        column->addSpacing(1500);
        area->setWidget(content);
        test::showAt(&window, {320, 240});
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        other->setFocus();
        ASSERT_TRUE(test::waitUntil([&] { return other->hasFocus(); }));

        const int before = c.value(control);
        turnWheel(control, -120);
        EXPECT_EQ(c.value(control), before) << "the wheel changed a control it only passed over";
        EXPECT_FALSE(control->hasFocus()) << "the wheel focused the control";
        EXPECT_GT(area->verticalScrollBar()->value(), 0) << "the page did not scroll";

        // Focused, the control takes the wheel and the page stays.
        area->ensureWidgetVisible(control);
        control->setFocus();
        ASSERT_TRUE(test::waitUntil([&] { return control->hasFocus(); }));
        const int scrolled = area->verticalScrollBar()->value();
        turnWheel(control, -120);
        EXPECT_NE(c.value(control), before);
        EXPECT_EQ(area->verticalScrollBar()->value(), scrolled);
    }
}

} // namespace
