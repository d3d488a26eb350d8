/*
 * Supplies the shared pieces the workspace tabs are built from: a search field, expanding bodies,
 * cards and labels, section headers, order sorting and counting, order tiles and a metrics block.
 * Expanding works in two halves that run together: ChevronButton turns its arrow while revealBody
 * animates the body's maximum height, both over expandMs. An OrderTile keeps no expansion state of
 * its own; it stores it in the WorkspaceContext under a key made of its tab and unit id, so a tile
 * rebuilt later for the same unit opens the same way. A tile redraws its pills only when its
 * unit's contents change, and fills its detail text only while the body is shown or opening.
 * MetricsBlock draws the counts that orders::figures computes over one ledger and a list of
 * schedules, and skips the redraw when none of them changed.
 */
#include "workspace/WorkspacePanels.h"

#include "domain/Nik.h"
#include "ui/CustomerFormat.h"
#include "ui/Icons.h"
#include "ui/KorvilaTheme.h"
#include "ui/MetricGrid.h"
#include "ui/QtText.h"
#include "ui/StatusPill.h"
#include "workspace/FlowLayout.h"
#include "workspace/WorkspaceContext.h"
#include "workspace/WorkspaceMessages.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

namespace korvila {

namespace {

// Tiles of orders that are settled (picked up or cancelled) sit on a faint green.
constexpr QColor settledTile{0xF0, 0xF5, 0xF1};

// Empties a layout. Each widget is hidden at once, so it leaves the screen now, and is deleted on
// a later event-loop turn; the layout item itself is deleted directly.
void clearLayout(QLayout* layout)
{
    // takeAt(0) returns null once the layout is empty, which ends the loop; each pass removes the
    // current first item.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

} // namespace

// The field reports only textEdited, which Qt emits for user edits and not for setText, so filling
// the field from the page's saved search does not feed back into setSearchText.
QLineEdit* searchField(WorkspaceContext* page, const QString& key, const QString& placeholder,
                       QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(key);
    field->setPlaceholderText(placeholder);
    field->addAction(korvilaIcon(QStringLiteral("search"), KorvilaColors::mutedInk),
                     QLineEdit::LeadingPosition);
    field->setClearButtonEnabled(true);
    QObject::connect(field, &QLineEdit::textEdited, field, [page = page](const QString& text) {
        if (page) {
            page->setSearchText(text);
        }
    });
    return field;
}

// ---- expanding --------------------------------------------------------------------------

ChevronButton::ChevronButton(QWidget* parent) : QToolButton(parent), turn_(new QVariantAnimation(this))
{
    setFixedSize(36, 36);
    setAutoRaise(true);
    // Uses the same duration and curve as revealBody, so the arrow finishes turning when the body
    // finishes opening or closing.
    turn_->setDuration(expandMs);
    turn_->setEasingCurve(QEasingCurve::InOutCubic);
    connect(turn_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setAngle(value.toReal()); });
}

void ChevronButton::setAngle(qreal angle)
{
    angle_ = angle;
    update();
}

// Open points the chevron at 180°, closed at 0°. Any running turn is stopped first and a new one
// starts from the current angle, so reversing halfway (for example at 90°) turns back from there
// instead of jumping.
void ChevronButton::turnTo(bool open, bool animate)
{
    const qreal target = open ? 180.0 : 0.0;
    turn_->stop();
    // With no animation asked for, or the chevron already at the target, the angle is set at once.
    if (!animate || angle_ == target) {
        setAngle(target);
        return;
    }
    turn_->setStartValue(angle_);
    turn_->setEndValue(target);
    turn_->start();
}

void ChevronButton::paintEvent(QPaintEvent*)
{
    // The button's own panel (hover, focus), then the chevron turned about its centre.
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // Icon and text are cleared so the style draws only the button's panel; the chevron is drawn
    // by hand below so that it can rotate.
    option.icon = QIcon();
    option.text.clear();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
    const QPixmap chevron = korvilaIcon(QStringLiteral("expand_more"), KorvilaColors::outline)
                                .pixmap(22, 22, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Moves the origin to the button's centre before rotating; drawing the 22-pixel chevron at
    // (-11, -11) puts its centre on that point, so it turns in place.
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(angle_);
    painter.drawPixmap(QPointF(-11, -11), chevron);
}

// Opens or closes a body by animating its maximumHeight. A direct child animation named "reveal"
// marks a reveal in progress; at most one such child is found and stopped before a new one starts.
void revealBody(QWidget* body, bool expanded, bool animate)
{
    const QString name = QStringLiteral("reveal");
    if (auto* running = body->findChild<QPropertyAnimation*>(name, Qt::FindDirectChildrenOnly)) {
        // The name is cleared so neither the lookup below nor isRevealing finds the stopped
        // animation again, and since it never reports finished, the new reveal alone decides the
        // body's final height and visibility.
        running->setObjectName({});
        running->stop(); // deletes itself; a stopped reveal does not report finished
    }
    // Without animation the height cap is lifted and only visibility changes.
    if (!animate) {
        body->setMaximumHeight(QWIDGETSIZE_MAX);
        body->setVisible(expanded);
        return;
    }
    // A visible body starts from its current height, a hidden one from 0. For example, collapsing
    // a visible 120-pixel body animates 120 → 0.
    const int start = body->isVisible() ? body->height() : 0;
    int full = body->sizeHint().height();
    // For wrapping content the size hint can fall short, so the height for the actual width is
    // taken too, and the larger wins. A hidden body has no width of its own yet, so its holder's
    // content width stands in.
    if (QWidget* holder = body->parentWidget(); holder && body->hasHeightForWidth()) {
        const int width = body->isVisible() ? body->width() : holder->contentsRect().width();
        full = std::max(full, body->heightForWidth(width));
    }
    auto* animation = new QPropertyAnimation(body, "maximumHeight", body);
    animation->setObjectName(name);
    animation->setDuration(expandMs);
    animation->setEasingCurve(QEasingCurve::InOutCubic);
    animation->setStartValue(start);
    animation->setEndValue(expanded ? full : 0);
    // The cap is set before show(), so a hidden body does not appear for a moment at full height.
    body->setMaximumHeight(start);
    body->show();
    // When the reveal ends, the cap is lifted so the open body can grow with later content, and a
    // collapsed body is hidden.
    QObject::connect(animation, &QPropertyAnimation::finished, body, [body, expanded] {
        body->setMaximumHeight(QWIDGETSIZE_MAX);
        body->setVisible(expanded);
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// True while a reveal animation is running on the body; OrderTile::refresh uses it to fill a body
// that is still opening.
bool isRevealing(const QWidget* body)
{
    return body->findChild<QPropertyAnimation*>(QStringLiteral("reveal"), Qt::FindDirectChildrenOnly) !=
           nullptr;
}

// ---- card, labels, headers ----------------------------------------------------------------

WorkspaceCard::WorkspaceCard(QWidget* parent, QColor background)
    : QFrame(parent), background_(background), column_(new QVBoxLayout(this))
{
    column_->setContentsMargins(18, 16, 18, 16);
    column_->setSpacing(10);
}

void WorkspaceCard::setBackground(const QColor& background)
{
    if (background != background_) {
        background_ = background;
        update();
    }
}

void WorkspaceCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(KorvilaColors::hairline, 1));
    painter.setBrush(background_);
    // The half-pixel inset puts the one-pixel hairline on whole pixels inside the widget, so the
    // rounded border is not clipped at the edges.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}

// Colours the text through the palette's WindowText role.
void setLabelColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

QLabel* coloredLabel(const QString& text, const QColor& color, int pixelSize, int weight, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(korvilaFont(pixelSize, weight));
    setLabelColor(label, color);
    return label;
}

QLabel* wrappedLabel(const QString& text, const QColor& color, int pixelSize, int weight, QWidget* parent)
{
    QLabel* label = coloredLabel(text, color, pixelSize, weight, parent);
    label->setWordWrap(true);
    return label;
}

SectionHeader::SectionHeader(const QString& title, const QColor& color, const QString& icon, QWidget* parent)
    : QWidget(parent), pill_(new StatusPill(QStringLiteral("0"), color, {}, this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 10, 4, 2);
    row->setSpacing(8);
    auto* iconLabel = new QLabel(this);
    iconLabel->setPixmap(korvilaIcon(icon, color).pixmap(20, 20));
    row->addWidget(iconLabel);
    row->addWidget(coloredLabel(title, color, 15, 700, this));
    row->addWidget(pill_);
    row->addStretch(1);
}

// The pill is rewritten only when the count differs from the one last shown.
void SectionHeader::setCount(int count)
{
    if (count != count_) {
        count_ = count;
        pill_->setLabel(QString::number(count));
    }
}

// ---- ordering and figures ---------------------------------------------------------------------

namespace orders {

// Orders units so that the ones not yet picked up come first, then by order time, earliest first.
// A unit with no order time is compared as Instant{}. Example: A picked up at 09:00, B waiting
// since 10:00, C waiting since 08:00 give C, B, A.
void sortOrdered(std::vector<UnitPtr>& units)
{
    std::stable_sort(units.begin(), units.end(), [](const UnitPtr& a, const UnitPtr& b) {
        if (a->pickedUp() != b->pickedUp()) {
            // Returns true when a is waiting and b is picked up, which places waiting units before
            // picked ones.
            return !a->pickedUp();
        }
        // Units of one batch share their order time; the stable sort keeps them in ledger
        // order, which is the order they were typed in (ids are random and would shuffle them).
        const Instant ta = a->orderedAt().value_or(Instant{});
        const Instant tb = b->orderedAt().value_or(Instant{});
        return ta < tb;
    });
}

// Counts orders over the given schedules only. Quota is summed across them, and a unit counts only
// if it is neither cancelled nor carried out and its schedule id is one of theirs. Example: quotas
// 10 and 5, with three counted units (one picked up and deposited, one waiting without deposit,
// one picked up without deposit), give quota 15, ordered 3, picked 2, deposited 1,
// notDepositedWaiting 1, notDepositedPicked 1.
Figures figures(const Ledger& ledger, const std::vector<SchedulePtr>& schedules)
{
    Figures f;
    // Pointers to the schedules' ids avoid copying strings; each unit is checked against the list
    // one by one.
    std::vector<const std::string*> ids;
    for (const auto& schedule : schedules) {
        f.quota += schedule->quota();
        ids.push_back(&schedule->id());
    }
    for (const auto& unit : ledger.units()) {
        if (unit->cancelled() || unit->carriedOut()) {
            continue;
        }
        const bool counted = std::any_of(ids.begin(), ids.end(),
                                         [&](const std::string* id) { return *id == unit->scheduleId(); });
        if (!counted) {
            continue;
        }
        ++f.ordered;
        // Each boolean adds 1 when true and 0 when false.
        f.picked += unit->pickedUp();
        f.paid += unit->paid();
        f.deposited += unit->deposited();
        f.notDepositedWaiting += !unit->deposited() && !unit->pickedUp();
        f.notDepositedPicked += !unit->deposited() && unit->pickedUp();
    }
    return f;
}

} // namespace orders

// ---- order tile -------------------------------------------------------------------------------

OrderTile::OrderTile(WorkspaceContext* page, int tab, const std::string& unitId, QWidget* parent)
    : WorkspaceCard(parent), page_(page), tab_(tab), unitId_(unitId)
{
    // Each control's object name carries the unit id, so every tile's controls can be found by
    // name.
    const QString id = qs(unitId);
    setObjectName(QStringLiteral("order-card-") + id);
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(6);
    column()->addLayout(grid);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(4);
    name_ = coloredLabel({}, KorvilaColors::ink, 15, 800, this);
    name_->setTextInteractionFlags(Qt::NoTextInteraction);
    heading->addWidget(name_, 1);
    menu_ = new QToolButton(this);
    menu_->setObjectName(QStringLiteral("order-menu-") + id);
    menu_->setToolTip(QStringLiteral("Menu pesanan"));
    menu_->setIcon(korvilaIcon(QStringLiteral("more_vert"), KorvilaColors::brandDark));
    menu_->setFixedSize(36, 36);
    heading->addWidget(menu_);
    expander_ = new ChevronButton(this);
    expander_->setObjectName(QStringLiteral("order-expand-") + id);
    expander_->setToolTip(QStringLiteral("Rincian pesanan"));
    heading->addWidget(expander_);
    grid->addLayout(heading, 0, 0);

    pills_ = new QWidget(this);
    pills_->setObjectName(QStringLiteral("order-pills-") + id);
    pillRow_ = new FlowLayout(pills_, 6);
    grid->addWidget(pills_, 1, 0);

    auto* trailing = new QVBoxLayout;
    trailing->setSpacing(2);
    check_ = new QCheckBox(this);
    check_->setObjectName(QStringLiteral("pickup-checkbox-") + id);
    trailing->addWidget(check_, 0, Qt::AlignHCenter);
    word_ = coloredLabel({}, KorvilaColors::brand, 11, 800, this);
    trailing->addWidget(word_, 0, Qt::AlignHCenter);
    // The checkbox column spans both grid rows (heading and pills) and sits centred beside them.
    grid->addLayout(trailing, 0, 1, 2, 1, Qt::AlignVCenter);
    grid->setColumnStretch(0, 1);

    body_ = new QWidget(this);
    auto* bodyColumn = new QVBoxLayout(body_);
    bodyColumn->setContentsMargins(0, 6, 0, 0);
    bodyText_ = coloredLabel({}, KorvilaColors::ink, 13, 400, body_);
    bodyText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    bodyText_->setWordWrap(true);
    bodyColumn->addWidget(bodyText_);
    pickup_ = new QPushButton(korvilaIcon(QStringLiteral("check_circle"), KorvilaColors::surface),
                              QStringLiteral("Ambil && lunasi"),
                              body_); // "&&" shows one ampersand instead of a shortcut mark
    pickup_->setObjectName(QStringLiteral("pickup-") + id);
    bodyColumn->addWidget(pickup_, 0, Qt::AlignRight);
    // The body starts hidden and is filled only when the tile is first expanded.
    body_->hide();
    column()->addWidget(body_);

    connect(expander_, &QToolButton::clicked, this, [this] { setExpanded(!expanded(), true); });
    connect(menu_, &QToolButton::clicked, this, [this] {
        if (page_ && page_->hooks().orderMenu) {
            page_->hooks().orderMenu(page_, unitId_, menu_);
        }
    });
    // A click has already toggled the checkbox, so it is first reset to the unit's real state;
    // only a saved change and the refresh that follows should move it. The pickup hook runs only
    // when the hook exists, the unit can move and the session can write.
    auto startPickup = [this] {
        check_->setChecked(unit_ && unit_->pickedUp());
        if (page_ && page_->hooks().pickup && unit_ && unit_->canMove() && page_->session().canWrite()) {
            page_->hooks().pickup(page_, unitId_);
        }
    };
    connect(check_, &QCheckBox::clicked, this, startPickup);
    connect(pickup_, &QPushButton::clicked, this, startPickup);
    // Restores an expansion the page remembers, without animation, so a tile built again opens as
    // it was.
    if (page_ && page_->isExpanded(storageKey())) {
        setExpanded(true, false);
    }
}

std::vector<QWidget*> OrderTile::focusOrder() const
{
    return {menu_, expander_, check_, pickup_};
}

// Example: tab 1 and unit "u7" give "order-1-u7". The tab is part of the key, so expanding a unit
// in one tab does not expand it in another.
QString OrderTile::storageKey() const
{
    return QStringLiteral("order-%1-%2").arg(tab_).arg(qs(unitId_));
}

// Expansion is read from the page; a tile without a page is always collapsed.
bool OrderTile::expanded() const
{
    return page_ && page_->isExpanded(storageKey());
}

void OrderTile::mouseReleaseEvent(QMouseEvent* event)
{
    // Only left clicks outside the body toggle the tile, so selecting detail text or pressing the
    // pickup button does not collapse it.
    if (event->button() == Qt::LeftButton && !body_->geometry().contains(event->position().toPoint())) {
        setExpanded(!expanded(), true);
    }
    WorkspaceCard::mouseReleaseEvent(event);
}

// The state is recorded in the page first, so expanded() already reports it; the body is filled
// before the reveal measures its height. It moves only if asked to and the page allows animations.
void OrderTile::setExpanded(bool expanded, bool animate)
{
    if (page_) {
        page_->setExpanded(storageKey(), expanded);
    }
    if (expanded) {
        fillBody();
    }
    const bool moving = animate && !(page_ && page_->animationsDisabled());
    expander_->turnTo(expanded, moving);
    revealBody(body_, expanded, moving);
}

void OrderTile::refresh(const LedgerPtr& ledger, const UnitPtr& unit, bool canWrite)
{
    // The address of the ledger's schedule list stands for that list: a different address
    // refreshes the tile even when the unit object is the same, because schedule dates in the body
    // may have changed.
    const void* token = &ledger->schedules();
    // Nothing to do for the same unit object, the same schedule list and the same write
    // permission.
    if (unit == unit_ && token == schedulesToken_ && canWrite == canWrite_) {
        return;
    }
    // A refresh decodes new unit objects: compare contents, so unchanged units keep their tile.
    const bool unitChanged = !unit_ || (unit != unit_ && !(*unit == *unit_));
    unit_ = unit;
    ledger_ = ledger;
    schedulesToken_ = token;
    canWrite_ = canWrite;
    // Marks the body stale, so the next fill rebuilds its text from the new ledger.
    bodyFresh_ = false;
    updates_ += unitChanged;

    const QString label = customerLabel(qs(unit->displayName()));
    // A tile is active while its unit is neither cancelled nor picked up; settled tiles get the
    // faint green background.
    const bool active = !unit->cancelled() && !unit->pickedUp();
    const bool hasPickup = page_ && page_->hooks().pickup;
    if (unitChanged) {
        name_->setText(label);
        setBackground(active ? KorvilaColors::surface : settledTile);
        clearLayout(pillRow_);
        if (unit->cancelled()) {
            pillRow_->addWidget(new StatusPill(QStringLiteral("Dibatalkan"), KorvilaColors::outline,
                                               QStringLiteral("cancel"), pills_));
        } else if (unit->pickedUp()) {
            pillRow_->addWidget(new StatusPill(QStringLiteral("Diambil"), KorvilaColors::success,
                                               QStringLiteral("check_circle"), pills_));
        } else {
            pillRow_->addWidget(new StatusPill(QStringLiteral("Menunggu"), KorvilaColors::warning,
                                               QStringLiteral("schedule"), pills_));
        }
        pillRow_->addWidget(unit->paid()
                                ? new StatusPill(QStringLiteral("Lunas"), KorvilaColors::success,
                                                 QStringLiteral("payments"), pills_)
                                : new StatusPill(QStringLiteral("Belum bayar"), KorvilaColors::warning,
                                                 QStringLiteral("payments"), pills_));
        StatusPill* deposit =
            unit->deposited()
                ? new StatusPill(QStringLiteral("Titip Tabung"), KorvilaColors::info,
                                 QStringLiteral("recycling"), pills_)
                : new StatusPill(unit->pickedUp() ? QStringLiteral("Tidak Titip Tabung")
                                                  : QStringLiteral("Belum Titip"),
                                 KorvilaColors::outline, QStringLiteral("remove_circle"), pills_);
        deposit->setObjectName(QStringLiteral("deposit-") + qs(unit->id()));
        pillRow_->addWidget(deposit);
        if (unit->isCarry()) {
            pillRow_->addWidget(new StatusPill(QStringLiteral("Carry"), KorvilaColors::brand,
                                               QStringLiteral("redo"), pills_));
        }
        check_->setChecked(unit->pickedUp());
        check_->setAccessibleName(unit->pickedUp() ? label + QStringLiteral(" sudah diambil")
                                                   : QStringLiteral("Ambil pesanan ") + label);
        if (unit->cancelled()) {
            word_->setText(QStringLiteral("BATAL"));
            setLabelColor(word_, KorvilaColors::outline);
        } else if (unit->pickedUp()) {
            word_->setText(QStringLiteral("DIAMBIL"));
            setLabelColor(word_, KorvilaColors::outline);
        } else {
            word_->setText(QStringLiteral("AMBIL"));
            setLabelColor(word_, KorvilaColors::brand);
        }
    }
    // Enabled states are set on every refresh, even when the pills stay, because write permission
    // can change while the unit does not.
    check_->setEnabled(unit->canMove() && canWrite && hasPickup);
    menu_->setEnabled(canWrite && page_ && page_->hooks().orderMenu);
    pickup_->setVisible(unit->canMove());
    pickup_->setEnabled(canWrite && hasPickup);
    // A collapsed tile leaves its body stale; setExpanded fills it when the tile opens.
    if (body_->isVisible() || isRevealing(body_)) {
        fillBody();
    }
}

void OrderTile::fillBody()
{
    // bodyFresh_ keeps repeated calls from rebuilding the same text until the next refresh clears
    // it.
    if (bodyFresh_ || !unit_ || !ledger_) {
        return;
    }
    bodyFresh_ = true;
    const OrderUnit& unit = *unit_;
    const Ledger& ledger = *ledger_;
    QStringList lines;
    lines << QStringLiteral("NIK ") +
                 (unit.nik() ? qs(formattedNik(*unit.nik())) : QStringLiteral("belum diisi"));
    lines << QStringLiteral("Asal pesanan: ") + scheduleDateOf(ledger, unit.originalScheduleId());
    lines << QStringLiteral("Dipesan: ") + eventDate(unit.orderedAt());
    lines << QStringLiteral("Diambil: ") + eventDate(unit.pickedUpAt());
    // The allocation schedule falls back to the unit's current schedule when none is recorded.
    lines << QStringLiteral("Jatah penyaluran: ") +
                 scheduleDateOf(ledger, unit.pickupAllocationScheduleId().value_or(unit.scheduleId()));
    // Adds one line per transfer, in the form "from → to · time".
    for (const auto& transfer : unit.transfers()) {
        lines << scheduleDateOf(ledger, transfer.from()) + QStringLiteral(" → ") +
                     scheduleDateOf(ledger, transfer.to()) + QStringLiteral(" · ") + eventDate(transfer.at());
    }
    bodyText_->setText(lines.join(QLatin1Char('\n')));
}

// ---- metrics ----------------------------------------------------------------------------------

MetricsBlock::MetricsBlock(bool recap, QWidget* parent)
    : QWidget(parent), recap_(recap), grid_(new MetricGrid(this)), pills_(new QWidget(this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(grid_);
    pills_->setObjectName(QStringLiteral("metric-pills"));
    pillRow_ = new FlowLayout(pills_, 6);
    column->addWidget(pills_);
}

void MetricsBlock::setFigures(const orders::Figures& f)
{
    // Skips all rebuilding when every one of the seven figures equals the ones already shown.
    if (shown_ && shown_->quota == f.quota && shown_->ordered == f.ordered && shown_->picked == f.picked &&
        shown_->paid == f.paid && shown_->deposited == f.deposited &&
        shown_->notDepositedWaiting == f.notDepositedWaiting &&
        shown_->notDepositedPicked == f.notDepositedPicked) {
        return;
    }
    shown_ = f;
    std::vector<MetricItem> items;
    // The recap shows total quota and ordered count. The other view shows ordered and what is
    // left: quota 15 with 3 ordered shows "Sisa" 12.
    if (recap_) {
        items.push_back({KorvilaColors::info, int(f.quota), QStringLiteral("inventory_2"),
                         QStringLiteral("Total kuota")});
        items.push_back({KorvilaColors::brand, int(f.ordered), QStringLiteral("receipt_long"),
                         QStringLiteral("Dipesan")});
    } else {
        items.push_back(
            {KorvilaColors::info, int(f.ordered), QStringLiteral("receipt_long"), QStringLiteral("Dipesan")});
        items.push_back({KorvilaColors::brand, int(f.quota - f.ordered), QStringLiteral("add_box"),
                         QStringLiteral("Sisa")});
    }
    items.push_back(
        {KorvilaColors::success, int(f.picked), QStringLiteral("check_circle"), QStringLiteral("Diambil")});
    // Waiting is ordered minus picked: 3 ordered with 2 picked up shows 1.
    items.push_back({KorvilaColors::warning, int(f.ordered - f.picked), QStringLiteral("schedule"),
                     QStringLiteral("Menunggu")});
    grid_->setItems(std::move(items));

    clearLayout(pillRow_);
    // Each pill joins its label and count, for example "Lunas " and 2 give "Lunas 2".
    auto pill = [this](const QString& label, std::int64_t count, const QColor& color, const QString& icon) {
        pillRow_->addWidget(new StatusPill(label + QString::number(count), color, icon, pills_));
    };
    pill(QStringLiteral("Lunas "), f.paid, KorvilaColors::success, QStringLiteral("payments"));
    pill(QStringLiteral("Belum bayar "), f.ordered - f.paid, KorvilaColors::warning,
         QStringLiteral("payments"));
    pill(QStringLiteral("Titip "), f.deposited, KorvilaColors::info, QStringLiteral("recycling"));
    pill(QStringLiteral("Belum Titip "), f.notDepositedWaiting, KorvilaColors::outline,
         QStringLiteral("remove_circle"));
    // This pill appears only when at least one picked-up unit has no deposit; the four pills above
    // are always shown, even at zero.
    if (f.notDepositedPicked > 0) {
        pill(QStringLiteral("Tidak Titip Tabung "), f.notDepositedPicked, KorvilaColors::outline,
             QStringLiteral("remove_circle"));
    }
}

} // namespace korvila
