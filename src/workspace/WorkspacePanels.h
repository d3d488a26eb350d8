#pragma once
// The building blocks of the workspace tabs: the standard card, group headers, the order tile,
// the figures block (and, through OrderList.h, the order list).

#include "domain/Ledger.h"
#include "workspace/OrderList.h"

#include <QColor>
#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QToolButton>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QHBoxLayout;
class QVariantAnimation;

namespace korvila {

class FlowLayout;
class MetricGrid;
class StatusPill;
class WorkspaceContext;

// Expanding and collapsing of tiles and history cards.
constexpr int expandMs = 240;

// The expand button of tiles and history cards: a chevron that turns half a circle as the part
// it belongs to opens, and back as it closes.
class ChevronButton : public QToolButton
{
    Q_OBJECT
public:
    explicit ChevronButton(QWidget* parent = nullptr);
    // Degrees: 0 closed, 180 open.
    qreal angle() const { return angle_; }
    // Turns to the open or closed position over expandMs, or at once when `animate` is false.
    void turnTo(bool open, bool animate);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setAngle(qreal angle);

    qreal angle_ = 0;
    QVariantAnimation* turn_;
};

// Shows or hides `body` by growing or shrinking its height over expandMs (ease-in-out cubic),
// or at once when `animate` is false. A reveal still running is replaced by the new one.
void revealBody(QWidget* body, bool expanded, bool animate);
// Whether a reveal of `body` is running (a refresh then leaves its visibility alone).
bool isRevealing(const QWidget* body);

// The workspace card: white unless another background is given, hairline border, rounded.
// Painted by itself (no per-widget style sheet), so hundreds of them stay cheap.
class WorkspaceCard : public QFrame
{
    Q_OBJECT
public:
    explicit WorkspaceCard(QWidget* parent = nullptr, QColor background = QColor(0xFF, 0xFF, 0xFF));
    void setBackground(const QColor& background);
    QColor background() const { return background_; }
    QVBoxLayout* column() const { return column_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor background_;
    QVBoxLayout* column_;
};

// A label in a given colour and size.
QLabel* coloredLabel(const QString& text, const QColor& color, int pixelSize = 14, int weight = 400,
                     QWidget* parent = nullptr);
// A coloredLabel that wraps its text.
QLabel* wrappedLabel(const QString& text, const QColor& color, int pixelSize = 14, int weight = 400,
                     QWidget* parent = nullptr);
void setLabelColor(QLabel* label, const QColor& color);

// A group header: the icon, the bold title and a pill with the count, all in one colour.
// The search field of a tab: a search icon, a clear button and `placeholder`; every edit becomes
// the page's search text (shared by the today and history tabs).
QLineEdit* searchField(WorkspaceContext* page, const QString& key, const QString& placeholder,
                       QWidget* parent);

class SectionHeader : public QWidget
{
    Q_OBJECT
public:
    SectionHeader(const QString& title, const QColor& color, const QString& icon, QWidget* parent = nullptr);
    void setCount(int count);
    int count() const { return count_; }

private:
    StatusPill* pill_;
    int count_ = -1;
};

// Filtering, ordering and figures of order units.
namespace orders {
// Waiting before picked up; then by order time (none counts as 1970); then in the order given
// (ledger order, so a batch stays in the order it was typed).
void sortOrdered(std::vector<UnitPtr>& units);
struct Figures
{
    std::int64_t quota = 0, ordered = 0, picked = 0, paid = 0, deposited = 0, notDepositedWaiting = 0,
                 notDepositedPicked = 0;
};
// Units whose schedule is one of `scheduleIds`, not cancelled and not carried out.
Figures figures(const Ledger& ledger, const std::vector<SchedulePtr>& schedules);
} // namespace orders

// One order: heading with the customer label and the order menu, the status pills, the pickup
// checkbox, and the details when expanded (built on first expansion).
class OrderTile : public WorkspaceCard
{
    Q_OBJECT
public:
    OrderTile(WorkspaceContext* page, int tab, const std::string& unitId, QWidget* parent = nullptr);
    // Brings the tile up to date; nothing happens when neither the unit, the schedule list nor
    // the write permission changed.
    void refresh(const LedgerPtr& ledger, const UnitPtr& unit, bool canWrite);
    const UnitPtr& unit() const { return unit_; }
    bool expanded() const;
    void setExpanded(bool expanded, bool animate);
    // How often the tile was redrawn from a new unit (benchmarks and tests).
    int updates() const { return updates_; }
    // The controls the Tab key visits, in order.
    std::vector<QWidget*> focusOrder() const;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void fillBody();
    QString storageKey() const;

    WorkspaceContext* page_;
    int tab_;
    std::string unitId_;
    UnitPtr unit_;
    LedgerPtr ledger_;
    const void* schedulesToken_ = nullptr;
    bool canWrite_ = false;
    int updates_ = 0;
    bool bodyFresh_ = false;

    QLabel* name_;
    QToolButton* menu_;
    ChevronButton* expander_;
    QWidget* pills_;
    FlowLayout* pillRow_;
    QCheckBox* check_;
    QLabel* word_;
    QWidget* body_;
    QLabel* bodyText_;
    QPushButton* pickup_;
};

// The figures block: a metric grid and the pills under it, today or recap form.
class MetricsBlock : public QWidget
{
    Q_OBJECT
public:
    explicit MetricsBlock(bool recap, QWidget* parent = nullptr);
    void setFigures(const orders::Figures& figures);
    MetricGrid* grid() const { return grid_; }

private:
    bool recap_;
    MetricGrid* grid_;
    QWidget* pills_;
    FlowLayout* pillRow_;
    std::optional<orders::Figures> shown_;
};

} // namespace korvila
