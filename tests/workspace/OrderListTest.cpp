// The order list at scale: the row store (groups, places, the rows in a band) and the list on the
// today tab, which makes tiles only for the rows in view of the page's scroll area, follows the
// wheel and the Tab key down a long list, and moves the rows under a tile that opens.

#include "WorkspaceTestSupport.h"
#include "workspace/OrderRows.h"
#include "workspace/TodayTab.h"
#include "workspace/WorkspacePanels.h"

#include <QCheckBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

namespace korvila::test {
namespace {

// ---- rows ----------------------------------------------------------------------------------

using Kind = OrderRow::Kind;

TEST(OrderRows, GroupsWaitingPickedAndCancelledUnitsInTheOrderGiven)
{
    Scenario scenario;
    scenario.schedule("s10", 10, 40);
    const auto ids = scenario.order("s10", {"ani", "budi", "citra", "dodi"});
    scenario.pickup(ids[1], 10);
    const LedgerPtr& ledger = scenario.ledger();
    // Only the flag counts here, so the cancelled unit is made by hand.
    const UnitPtr cancelled =
        std::make_shared<const OrderUnit>(ledger->unit(ids[3])->change({.cancelled = true}));
    OrderRows rows;
    rows.setUnits({cancelled, ledger->unit(ids[2]), ledger->unit(ids[1]), ledger->unit(ids[0])});

    std::vector<std::pair<Kind, std::string>> shown;
    for (const OrderRow& row : rows.rows()) {
        shown.emplace_back(row.kind, row.unit ? row.unit->id() : "");
    }
    const std::vector<std::pair<Kind, std::string>> expected = {
        {Kind::waitingHeader, ""}, {Kind::unit, ids[2]}, {Kind::unit, ids[0]},
        {Kind::pickedHeader, ""},  {Kind::unit, ids[1]}, {Kind::cancelledHeader, ""},
        {Kind::unit, ids[3]},
    };
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(rows.unitCount(), 4u);
    EXPECT_EQ(rows.groupCount(Kind::waitingHeader), 2);
    EXPECT_EQ(rows.groupCount(Kind::pickedHeader), 1);
    EXPECT_EQ(rows.groupCount(Kind::cancelledHeader), 1);
    EXPECT_EQ(rows.indexOf(ids[1]), 4);
    EXPECT_EQ(rows.indexOfKind(Kind::pickedHeader), 3);
    EXPECT_EQ(rows.indexOfKind(Kind::empty), -1);

    rows.setUnits({});
    ASSERT_EQ(rows.rows().size(), 1u);
    EXPECT_EQ(rows.rows()[0].kind, Kind::empty);
    EXPECT_EQ(rows.indexOf(ids[0]), -1);
    EXPECT_EQ(rows.unitCount(), 0u);
}

TEST(OrderRows, PlacesRowsAndFindsThoseInABand)
{
    Scenario scenario;
    scenario.schedule("s10", 10, 40);
    const auto ids = scenario.order("s10", {"a", "b", "c", "d"});
    std::vector<UnitPtr> units;
    for (const auto& id : ids) {
        units.push_back(scenario.ledger()->unit(id));
    }
    OrderRows rows;
    rows.setUnits(units);
    // Header 20 high, tiles 100, 10 apart: header 0-20, tiles at 30, 140, 250, 360 (to 460).
    rows.layOut(10, [&](std::size_t i) { return rows.rows()[i].kind == Kind::unit ? 100 : 20; });
    EXPECT_EQ(rows.totalHeight(), 460);
    EXPECT_EQ(rows.rows()[2].top, 140);

    struct Case
    {
        const char* name;
        int top, bottom;
        std::size_t first, last;
    };
    const Case cases[] = {
        {"everything", -1000, 1000, 0, 5},
        {"the first tile only", 30, 130, 1, 2},
        {"a band inside the gap between two tiles touches neither", 131, 139, 2, 2},
        {"a row ending where the band starts is out", 130, 141, 2, 3},
        {"a row starting where the band ends is out", 0, 140, 0, 2},
        {"below the last row", 460, 900, 5, 5},
        {"an empty band", 200, 200, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rows.rowsIn(c.top, c.bottom), std::make_pair(c.first, c.last));
    }

    // A row that grows pushes the rows under it down, and only those.
    EXPECT_TRUE(rows.setHeight(2, 300, 10));
    EXPECT_FALSE(rows.setHeight(2, 300, 10));
    EXPECT_EQ(rows.rows()[1].top, 30);
    EXPECT_EQ(rows.rows()[3].top, 450);
    EXPECT_EQ(rows.rows()[4].top, 560);
    EXPECT_EQ(rows.totalHeight(), 660);
}

// ---- the list on the today tab ----------------------------------------------------------------

class OrderListTest : public WorkspaceTest
{
protected:
    // `count` waiting orders on today's delivery, shown on the today tab.
    std::vector<std::string> openWith(int count)
    {
        Scenario scenario;
        scenario.schedule("s10", 10, count + 10);
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            names.push_back("pelanggan " + std::to_string(1000 + i));
        }
        ids_ = scenario.order("s10", names);
        store(scenario);
        WorkspaceOptions options;
        options.animationsDisabled = [] { return true; };
        WorkspaceHooks hooks;
        hooks.pickup = [this](WorkspaceContext*, std::string unitId) -> QCoro::Task<> {
            pickups_.push_back(unitId);
            co_return;
        };
        hooks.orderMenu = [this](WorkspaceContext*, std::string unitId, QWidget*) -> QCoro::Task<> {
            menus_.push_back(unitId);
            co_return;
        };
        options.hooks = hooks;
        open(options);
        list_ = find<TodayTab>("today-tab")->orderList();
        scroll_ = find<QScrollArea>("workspace-scroll");
        return ids_;
    }

    // The widget lies inside the visible part of the page's scroll area.
    bool inView(QWidget* widget)
    {
        QWidget* viewport = scroll_->viewport();
        const QRect rect(widget->mapTo(viewport, QPoint(0, 0)), widget->size());
        return widget->isVisible() && viewport->rect().contains(rect);
    }

    QWidget* control(const char* prefix, const std::string& id)
    {
        return window_->findChild<QWidget*>(QString::fromUtf8(prefix) + QString::fromStdString(id));
    }

    void wheel(int steps)
    {
        QWidget* viewport = scroll_->viewport();
        const QPoint at = viewport->rect().center();
        for (int i = 0; i < steps; ++i) {
            QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &event);
        }
        QApplication::processEvents();
    }

    std::vector<std::string> ids_;
    std::vector<std::string> pickups_;
    std::vector<std::string> menus_;
    OrderList* list_ = nullptr;
    QScrollArea* scroll_ = nullptr;
};

TEST_F(OrderListTest, ALongListMakesTilesOnlyForTheRowsInViewAndFollowsTheWheel)
{
    const auto ids = openWith(150);
    ASSERT_EQ(list_->tileCount(), 150u);
    const std::size_t live = list_->liveTileCount();
    EXPECT_GT(live, 0u);
    EXPECT_LT(live, 30u);
    // The list reserves the height of every row, so the scroll bar spans all of them.
    auto* first = list_->tile(ids[0]);
    ASSERT_TRUE(first);
    EXPECT_GT(list_->height(), 150 * first->height());
    EXPECT_FALSE(control("pickup-checkbox-", ids[149]));

    // Down to the end with the wheel: the last orders get tiles in view, the first ones go.
    QScrollBar* bar = scroll_->verticalScrollBar();
    for (int round = 0; round < 100 && bar->value() < bar->maximum(); ++round) {
        wheel(10);
    }
    ASSERT_EQ(bar->value(), bar->maximum());
    auto* last = qobject_cast<QCheckBox*>(control("pickup-checkbox-", ids[149]));
    ASSERT_TRUE(last);
    EXPECT_TRUE(inView(last));
    EXPECT_EQ(last->accessibleName(), QStringLiteral("Ambil pesanan PELANGGAN 1149"));
    EXPECT_FALSE(control("pickup-checkbox-", ids[0]) && control("pickup-checkbox-", ids[0])->isVisible());
    EXPECT_LT(list_->liveTileCount(), 30u);

    // A change to an order out of view makes no tile for it; the tiles in view stay as they were.
    std::vector<QPointer<OrderTile>> shown;
    for (const std::string& id : {ids[148], ids[149]}) {
        shown.emplace_back(list_->tile(id));
    }
    const LedgerPtr stored = session_->ledger();
    const OrderRules rules(newKorvilaId, [] { return at(march(7), 4); });
    const UnitPtr far = stored->unit(ids[0]);
    store(rules.editOrder(stored, {.expectedRevision = stored->revision(),
                                   .expectedUnitRevision = far->revision(),
                                   .unitId = ids[0],
                                   .name = far->displayName(),
                                   .nik = far->nik(),
                                   .paid = true,
                                   .deposited = far->deposited()}));
    runTask(page_->load());
    settle();
    EXPECT_EQ(session_->ledger()->unit(ids[0])->paid(), true);
    EXPECT_FALSE(control("order-card-", ids[0]) && control("order-card-", ids[0])->isVisible());
    for (const auto& tile : shown) {
        ASSERT_TRUE(tile);
        EXPECT_EQ(tile->updates(), 1);
        EXPECT_TRUE(tile->isVisible());
    }
}

TEST_F(OrderListTest, TabWalksTheTilesInOrderScrollingAlongAndSpacePicksUp)
{
    const auto ids = openWith(40);
    auto* chip = find<QPushButton>("status-2");
    chip->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), chip);
    // Far past the tiles that existed when the page opened.
    for (int i = 0; i < 30; ++i) {
        for (const char* prefix : {"order-menu-", "order-expand-", "pickup-checkbox-"}) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focus = QApplication::focusWidget();
            ASSERT_TRUE(focus);
            ASSERT_EQ(focus->objectName(), QString::fromUtf8(prefix) + QString::fromStdString(ids[i]))
                << "step " << i;
            ASSERT_TRUE(inView(focus)) << "step " << i;
        }
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(pickups_, std::vector<std::string>{ids[29]});
    EXPECT_TRUE(menus_.empty());
    // And back up with Shift+Tab.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget()->objectName(),
              QStringLiteral("order-expand-") + QString::fromStdString(ids[29]));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget()->objectName(),
              QStringLiteral("pickup-checkbox-") + QString::fromStdString(ids[28]));
    // Space on a focused menu button opens that order's menu.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(menus_, std::vector<std::string>{ids[28]});
}

TEST_F(OrderListTest, AnOpenedTileMovesTheRowsUnderItAndTheReservedHeight)
{
    const auto ids = openWith(20);
    OrderTile* top = list_->tile(ids[0]);
    OrderTile* next = list_->tile(ids[1]);
    ASSERT_TRUE(top && next);
    const int nextTop = next->y();
    const int height = list_->height();
    auto* expand = control("order-expand-", ids[0]);
    ASSERT_TRUE(expand);
    expand->setFocus();
    QTest::keyClick(expand, Qt::Key_Space);
    settle();
    ASSERT_TRUE(top->expanded());
    auto* pickup = control("pickup-", ids[0]);
    ASSERT_TRUE(pickup && pickup->isVisible());
    const int grown = top->height() - (nextTop - 10 - top->y());
    EXPECT_GT(grown, 0);
    EXPECT_EQ(next->y(), nextTop + grown);
    EXPECT_EQ(list_->height(), height + grown);
    // The body does not overlap the next tile.
    EXPECT_LE(top->geometry().bottom(), next->y());

    QTest::keyClick(expand, Qt::Key_Space);
    settle();
    EXPECT_EQ(next->y(), nextTop);
    EXPECT_EQ(list_->height(), height);
}

} // namespace
} // namespace korvila::test
