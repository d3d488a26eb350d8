/*
 * Builds and redraws the today tab: the constructor lays out every card once, and refresh fills
 * them from a ledger snapshot and the page's state each time it is called. Clicks never change the
 * view directly; buttons, the picker and the chips forward requests to the WorkspaceContext, and
 * the next refresh shows the result. Orders come from todayUnits, which keeps a schedule's active
 * units that pass the status filter and the search. When the selected schedule has two or more
 * connected deliveries, the flat list is hidden and one lazily built group per connected schedule
 * is shown instead.
 */
#include "workspace/TodayTab.h"

#include "domain/DeliveryQueries.h"
#include "domain/OrderRules.h"
#include "ui/CustomerFormat.h"
#include "ui/Icons.h"
#include "ui/KorvilaTheme.h"
#include "ui/QtText.h"
#include "ui/WorkspaceHero.h"
#include "workspace/FlowLayout.h"
#include "workspace/WorkspaceContext.h"
#include "workspace/WorkspaceMessages.h"
#include "workspace/WorkspacePanels.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace korvila {

namespace {

// Filter 0 passes every unit, 1 only units not yet picked up, 2 only picked-up units; any other
// value passes none.
bool passesFilter(const OrderUnit& unit, int filter)
{
    return filter == 0 || (filter == 1 && !unit.pickedUp()) || (filter == 2 && unit.pickedUp());
}

bool matchesSearch(const OrderUnit& unit, const QString& search)
{
    // A search that is empty or only whitespace matches every unit, so the customer matcher is
    // never called with blank text.
    if (search.trimmed().isEmpty()) {
        return true;
    }
    // The NIK is optional on a unit and is passed as an empty optional when absent, so the matcher
    // can still compare against the display name.
    std::optional<QString> nik;
    if (unit.nik()) {
        nik = qs(*unit.nik());
    }
    return matchesCustomer(qs(unit.displayName()), nik, search);
}

// Active units of one schedule that pass the status filter and the search, ordered.
std::vector<UnitPtr> todayUnits(const Ledger& ledger, const std::string& scheduleId, int filter,
                                const QString& search)
{
    std::vector<UnitPtr> units;
    for (const auto& unit : ledger.units()) {
        // Cancelled and carried-out units never appear, whatever the filter; the filter and the
        // search only narrow what remains.
        if (unit->scheduleId() == scheduleId && !unit->cancelled() && !unit->carriedOut() &&
            passesFilter(*unit, filter) && matchesSearch(*unit, search)) {
            units.push_back(unit);
        }
    }
    // Sorting happens after filtering, so the list order does not depend on the ledger's storage
    // order.
    orders::sortOrdered(units);
    return units;
}

} // namespace

// Widgets are added to the column in display order and all start empty; refresh must run before
// the tab shows any ledger data. Every forwarded request first checks page_, so a tab built
// without a context stays inert.
TodayTab::TodayTab(WorkspaceContext* page, QWidget* parent)
    : QWidget(parent), page_(page), column_(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("today-tab"));
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(14);

    cylinderCard_ = new WorkspaceCard(this);
    cylinderCard_->setObjectName(QStringLiteral("cylinder-panel-compact"));
    // Hidden until refresh finds a stock journal and the hook returns a panel.
    cylinderCard_->hide();
    column_->addWidget(cylinderCard_);

    hero_ = new WorkspaceHero(QStringLiteral("Penyaluran LPG"),
                              QStringLiteral("Catat pesanan, pantau jatah, layani pelanggan"), this);
    QToolButton* addSchedule =
        hero_->setAction(QStringLiteral("calendar_month"), QStringLiteral("Tambah jadwal"));
    addSchedule->setObjectName(QStringLiteral("add-schedule"));
    connect(addSchedule, &QToolButton::clicked, this, [this] {
        if (page_) {
            page_->addSchedules();
        }
    });
    column_->addWidget(hero_);

    noSchedule_ = new WorkspaceCard(this);
    noSchedule_->setObjectName(QStringLiteral("no-schedule"));
    auto* noText = coloredLabel(
        QStringLiteral("Belum ada jadwal. Buat jadwal penyaluran pertama untuk mulai mencatat pesanan."),
        KorvilaColors::ink, 14, 400, noSchedule_);
    noText->setWordWrap(true);
    // noSchedule_ is declared as a plain QWidget, so its card column is reached through a cast to
    // the type it was built as.
    static_cast<WorkspaceCard*>(noSchedule_)->column()->addWidget(noText);
    firstSchedule_ = new QPushButton(QStringLiteral("Buat jadwal pertama"), noSchedule_);
    firstSchedule_->setObjectName(QStringLiteral("create-first-schedule"));
    static_cast<WorkspaceCard*>(noSchedule_)->column()->addWidget(firstSchedule_, 0, Qt::AlignLeft);
    connect(firstSchedule_, &QPushButton::clicked, this, [this] {
        if (page_) {
            page_->addSchedules();
        }
    });
    column_->addWidget(noSchedule_);

    scheduleCard_ = new WorkspaceCard(this);
    scheduleCard_->setObjectName(QStringLiteral("schedule-card"));
    auto* card = scheduleCard_->column();
    card->addWidget(coloredLabel(QStringLiteral("Jadwal penyaluran"), KorvilaColors::mutedInk, 12, 600));
    picker_ = new QComboBox(scheduleCard_);
    picker_->setObjectName(QStringLiteral("schedule-picker"));
    picker_->setPlaceholderText(QStringLiteral("Pilih jadwal penyaluran"));
    card->addWidget(picker_);
    // activated fires only on user choice, not on the programmatic setCurrentIndex in refresh, so
    // redrawing never re-selects a schedule. The index is checked against pickerIds_, the ids that
    // matched the items when they were last filled.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        if (page_ && index >= 0 && index < int(pickerIds_.size())) {
            page_->selectSchedule(pickerIds_[std::size_t(index)]);
        }
    });
    booked_ = coloredLabel({}, KorvilaColors::brand, 30, 800, scheduleCard_);
    booked_->setObjectName(QStringLiteral("booked-figure"));
    card->addWidget(booked_);
    bar_ = new QProgressBar(scheduleCard_);
    // A range of 0 to 1000 gives the bar per-mille resolution; refresh scales the booked ratio by
    // 1000.
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    card->addWidget(bar_);
    percent_ = coloredLabel({}, KorvilaColors::mutedInk, 12, 400, scheduleCard_);
    percent_->setObjectName(QStringLiteral("booked-percent"));
    card->addWidget(percent_);
    metrics_ = new MetricsBlock(false, scheduleCard_);
    metrics_->setObjectName(QStringLiteral("today-metrics"));
    card->addWidget(metrics_);
    // The schedule's actions and the chips wrap onto further rows in a narrow window.
    auto* actionRow = new QWidget(scheduleCard_);
    auto* actions = new FlowLayout(actionRow, 8);
    quota_ = new QPushButton(QStringLiteral("Sesuaikan kuota jadwal ini"), scheduleCard_);
    quota_->setObjectName(QStringLiteral("edit-quota"));
    setButtonKind(quota_, ButtonKind::text);
    bulkChange_ = new QPushButton(korvilaIcon(QStringLiteral("event_repeat"), KorvilaColors::brand),
                                  QStringLiteral("Jadwalkan ulang pesanan"), scheduleCard_);
    bulkChange_->setObjectName(QStringLiteral("bulk-delivery-change"));
    setButtonKind(bulkChange_, ButtonKind::outlined);
    dateChange_ = new QPushButton(korvilaIcon(QStringLiteral("edit_calendar"), KorvilaColors::brand),
                                  QStringLiteral("Ubah tanggal pengantaran"), scheduleCard_);
    dateChange_->setObjectName(QStringLiteral("change-delivery-date"));
    setButtonKind(dateChange_, ButtonKind::text);
    actions->addWidget(quota_);
    actions->addWidget(bulkChange_);
    actions->addWidget(dateChange_);
    card->addWidget(actionRow);
    connect(quota_, &QPushButton::clicked, this, [this] {
        // The schedule is read from the page at click time rather than captured, so the button
        // always acts on the currently selected schedule.
        if (page_ && page_->selectedScheduleId()) {
            page_->editQuota(*page_->selectedScheduleId());
        }
    });
    connect(bulkChange_, &QPushButton::clicked, this, [this] {
        if (page_ && page_->selectedScheduleId()) {
            page_->changeDelivery(*page_->selectedScheduleId(), false);
        }
    });
    connect(dateChange_, &QPushButton::clicked, this, [this] {
        if (page_ && page_->selectedScheduleId()) {
            page_->changeDelivery(*page_->selectedScheduleId(), true);
        }
    });
    column_->addWidget(scheduleCard_);

    search_ = searchField(page_, QStringLiteral("order-search"), QStringLiteral("Cari nama / NIK"), this);
    column_->addWidget(search_);

    auto* chipHolder = new QWidget(this);
    auto* chipRow = new FlowLayout(chipHolder, 8);
    const QString chipLabels[3] = {QStringLiteral("Semua"), QStringLiteral("Belum diambil"),
                                   QStringLiteral("Diambil")};
    // One filter is always in force: the chips act as radio buttons, and a click on the
    // selected one keeps it selected.
    auto* chipGroup = new QButtonGroup(this);
    chipGroup->setExclusive(true);
    for (int i = 0; i < 3; ++i) {
        chips_[i] = new QPushButton(chipLabels[i], this);
        chips_[i]->setObjectName(QStringLiteral("status-%1").arg(i));
        chips_[i]->setCheckable(true);
        setButtonKind(chips_[i], ButtonKind::chip);
        chipGroup->addButton(chips_[i], i);
        chipRow->addWidget(chips_[i]);
        connect(chips_[i], &QPushButton::clicked, this, [this, i] {
            if (page_) {
                page_->setStatusFilter(i);
            }
        });
    }
    // Only the starting state; refresh re-checks the chips from the page's status filter on every
    // call.
    chips_[0]->setChecked(true);
    column_->addWidget(chipHolder);

    // Constructed with the today-tab key, the same one each group list below uses.
    list_ = new OrderList(page, todayTab, this);
    list_->setObjectName(QStringLiteral("today-orders"));
    column_->addWidget(list_);

    groups_ = new QWidget(this);
    groups_->setObjectName(QStringLiteral("delivery-groups"));
    groupColumn_ = new QVBoxLayout(groups_);
    groupColumn_->setContentsMargins(0, 0, 0, 0);
    groupColumn_->setSpacing(12);
    // The intro card is laid out first in the groups column on each grouped refresh.
    groupIntro_ = new WorkspaceCard(groups_);
    auto* intro = coloredLabel(
        QStringLiteral("Perubahan jadwal pengantaran terhubung. Pesanan yang sudah diambil tetap "
                       "di kelompok asal; tanggal dan rincian aslinya tidak berubah."),
        KorvilaColors::ink, 14, 400, groupIntro_);
    intro->setWordWrap(true);
    groupIntro_->column()->addWidget(intro);
    groups_->hide();
    column_->addWidget(groups_);
    column_->addStretch(1);
}

// Returns null both when no group was ever built for the id and when its header is hidden, which
// is how inactive groups are kept, so callers see only groups currently on screen.
OrderList* TodayTab::groupList(const std::string& scheduleId) const
{
    const auto it = groupWidgets_.find(scheduleId);
    return it == groupWidgets_.end() || it->second.header->isHidden() ? nullptr : it->second.list;
}

void TodayTab::refresh(const LedgerPtr& ledger, bool canWrite)
{
    if (!page_) {
        return;
    }
    WorkspaceContext& page = *page_;
    const Ledger& l = *ledger;

    // Compact cylinder panel while the ledger keeps a stock journal.
    const bool stock = l.inventory().has_value() && page.hooks().cylinderPanel;
    // The panel is built at most once, on the first refresh that finds a stock journal, and is
    // then reused. If the hook returns null, the next refresh with a stock journal calls it again.
    if (stock && !cylinderPanel_) {
        cylinderPanel_ = page.hooks().cylinderPanel(&page, true);
        if (cylinderPanel_) {
            cylinderCard_->column()->addWidget(cylinderPanel_);
        }
    }
    // The card hides when the ledger has no inventory or the hook is unset, but the built panel
    // stays inside it.
    cylinderCard_->setVisible(stock && cylinderPanel_);

    hero_->action()->setEnabled(canWrite);
    firstSchedule_->setEnabled(canWrite);

    const std::optional<std::string>& selectedId = page.selectedScheduleId();
    // A selected id whose schedule is no longer in this ledger is treated as no selection, which
    // shows the empty-state card.
    const Schedule* selected = selectedId ? l.findSchedule(*selectedId) : nullptr;
    noSchedule_->setVisible(!selected);
    scheduleCard_->setVisible(selected);

    if (selected) {
        // Booked per schedule in one pass.
        std::unordered_map<std::string_view, std::int64_t> booked;
        bool anyPicked = false;
        for (const auto& unit : l.units()) {
            // Booked counts include picked-up units; only cancelled and carried-out ones free
            // quota.
            if (!unit->cancelled() && !unit->carriedOut()) {
                ++booked[unit->scheduleId()];
            }
            // A pickup counts when it belongs to the selected schedule or was allocated to it, and
            // any such pickup disables the date-only change below.
            if (unit->pickedUp() && (unit->scheduleId() == selected->id() ||
                                     unit->pickupAllocationScheduleId() == selected->id())) {
                anyPicked = true;
            }
        }
        const auto& schedules = page.sortedSchedules();
        std::vector<std::string> ids;
        QStringList texts;
        int current = -1;
        for (const auto& schedule : schedules) {
            if (schedule->id() == selected->id()) {
                current = int(ids.size());
            }
            ids.push_back(schedule->id());
            // Each item shows the date and the remaining quota, for example quota 50 with 12
            // booked gives 38 remaining. Quota minus booked goes negative when a schedule is
            // overbooked. operator[] yields zero for schedules with no active units.
            texts << QStringLiteral("%1 · %2 tersisa")
                         .arg(scheduleDate(schedule->date()))
                         .arg(schedule->quota() - booked[schedule->id()]);
        }
        // The items are rebuilt only when the ids or texts differ. Signals are blocked during the
        // rebuild, so clearing and refilling does not emit index changes to the page.
        bool same = ids == pickerIds_;
        for (int i = 0; same && i < texts.size(); ++i) {
            same = picker_->itemText(i) == texts[i];
        }
        if (!same) {
            picker_->blockSignals(true);
            picker_->clear();
            picker_->addItems(texts);
            picker_->blockSignals(false);
            pickerIds_ = std::move(ids);
        }
        // current stays -1 when the selected schedule is missing from the sorted list, which
        // leaves the picker showing no item.
        picker_->setCurrentIndex(current);

        const std::int64_t count = booked[selected->id()];
        const std::int64_t quota = selected->quota();
        booked_->setText(QStringLiteral("%1 / %2 TABUNG").arg(count).arg(quota));
        // The ratio is clamped to 0 to 1 and is 0 for a quota of zero or less. For 30 booked of 40
        // it is 0.75, so the bar gets 750 and the label 75%. For 45 booked of 40 the bar stops at
        // 1000 and 100% while the figure still reads 45 / 40.
        const double ratio = quota > 0 ? std::clamp(double(count) / double(quota), 0.0, 1.0) : 0.0;
        bar_->setValue(int(std::lround(ratio * 1000)));
        percent_->setText(
            QStringLiteral("%1% terpesan · kuota yang sudah dialokasikan").arg(std::lround(ratio * 100)));
        metrics_->setFigures(orders::figures(l, {l.schedule(selected->id())}));
        quota_->setEnabled(canWrite);
        // Both delivery changes also need the hook, since the page can only run them through it.
        bulkChange_->setEnabled(canWrite && anyMovable(l, selected->id()) && page.hooks().changeDelivery);
        dateChange_->setEnabled(canWrite && !anyPicked && page.hooks().changeDelivery);
    }

    // Updated only on a difference, because setting a line edit's text moves its cursor to the end
    // and clears its undo history while the user types.
    if (search_->text() != page.searchText()) {
        search_->setText(page.searchText());
    }
    for (int i = 0; i < 3; ++i) {
        chips_[i]->setChecked(page.statusFilter() == i);
    }

    const int filter = page.statusFilter();
    const QString search = page.searchText();
    std::vector<SchedulePtr> connected;
    if (selected) {
        connected = OrderRules::connectedDeliveries(l, selected->id());
    }
    // With fewer than two connected deliveries (or no selection) the flat list is used, and with
    // no selection it is given an empty list. Returning here leaves existing group widgets built
    // but hidden with their container.
    if (connected.size() < 2) {
        groups_->hide();
        list_->show();
        list_->setUnits(ledger,
                        selected ? todayUnits(l, selected->id(), filter, search) : std::vector<UnitPtr>{},
                        canWrite);
        return;
    }
    list_->hide();
    groups_->show();
    // Groups keyed by schedule id; each keeps its own list of tiles.
    std::vector<std::string> active;
    for (const auto& schedule : connected) {
        // Active means at least one unit that is neither cancelled nor carried out, regardless of
        // the current filter or search. A group whose units are all filtered out still shows, with
        // an empty list.
        const bool hasActive = std::any_of(l.units().begin(), l.units().end(), [&](const UnitPtr& unit) {
            return unit->scheduleId() == schedule->id() && !unit->cancelled() && !unit->carriedOut();
        });
        auto it = groupWidgets_.find(schedule->id());
        if (!hasActive) {
            if (it != groupWidgets_.end()) {
                it->second.header->hide();
                it->second.list->hide();
            }
            continue;
        }
        // Groups are created once per schedule id and reused on later refreshes; their widgets are
        // parented to groups_ and never deleted here.
        if (it == groupWidgets_.end()) {
            Group group;
            group.header = new WorkspaceCard(groups_);
            group.header->setObjectName(QStringLiteral("delivery-group-") + qs(schedule->id()));
            group.title = coloredLabel({}, KorvilaColors::brand, 19, 800, group.header);
            group.lines = coloredLabel({}, KorvilaColors::mutedInk, 13, 400, group.header);
            group.header->column()->addWidget(group.title);
            group.header->column()->addWidget(group.lines);
            group.list = new OrderList(page_, todayTab, groups_);
            it = groupWidgets_.emplace(schedule->id(), group).first;
        }
        Group& group = it->second;
        // selected is non-null here, since connected stays empty without a selection.
        group.title->setText((schedule->id() == selected->id() ? QStringLiteral("Jadwal pilihan")
                                                               : QStringLiteral("Jadwal terhubung")) +
                             QStringLiteral(" · ") + scheduleDate(schedule->date()));
        QStringList lines;
        // One line per source schedule still in the ledger; sources that no longer resolve are
        // skipped.
        for (const auto& source : schedule->deliverySourceIds()) {
            if (const Schedule* from = l.findSchedule(source)) {
                lines << QStringLiteral("Dijadwalkan ulang dari ") + scheduleDate(from->date());
            }
        }
        // The reverse links: one line for each connected schedule that lists this one among its
        // sources.
        for (const auto& other : connected) {
            const auto& sources = other->deliverySourceIds();
            if (std::find(sources.begin(), sources.end(), schedule->id()) != sources.end()) {
                lines << QStringLiteral("Terhubung ke ") + scheduleDate(other->date());
            }
        }
        group.lines->setText(lines.join(QLatin1Char('\n')));
        group.lines->setVisible(!lines.isEmpty());
        // The group's units are filtered and sorted the same way as the flat list.
        group.list->setUnits(ledger, todayUnits(l, schedule->id(), filter, search), canWrite);
        active.push_back(schedule->id());
    }
    // Lay the groups out in the order returned.
    while (QLayoutItem* item = groupColumn_->takeAt(0)) {
        // Only the layout items are deleted; the widgets they held keep groups_ as parent and are
        // re-added below in the current connected order.
        delete item;
    }
    groupColumn_->addWidget(groupIntro_);
    for (const auto& id : active) {
        Group& group = groupWidgets_.at(id);
        groupColumn_->addWidget(group.header);
        groupColumn_->addWidget(group.list);
        group.header->show();
        group.list->show();
    }
    // Groups left from earlier refreshes that are not active now are hidden, so groupList returns
    // null for them.
    for (auto& [id, group] : groupWidgets_) {
        if (std::find(active.begin(), active.end(), id) == active.end()) {
            group.header->hide();
            group.list->hide();
        }
    }
}

} // namespace korvila
