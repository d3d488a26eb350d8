/*
 * Lets the user pick exactly overflow_ orders from a carry preview to move to other schedules.
 * selection_ pairs each ticked unit id with its destination schedule id. In single-target mode one
 * combo sets the destination for every pick. Otherwise each ticked row shows its own combo. Every
 * change goes through refresh, which redraws the checkboxes, row combos, count text and confirm
 * button from selection_. Confirming accepts only when the selection size equals the overflow.
 */
#include "workspace/MovesDialog.h"

#include "ui/CustomerFormat.h"
#include "ui/KorvilaTheme.h"
#include "ui/QtText.h"
#include "workspace/OrderDialogSupport.h"
#include "workspace/WorkspaceMessages.h"
#include "workspace/WorkspacePanels.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace korvila {

MovesDialog::MovesDialog(QWidget* parent, const Ledger& ledger, const CarryPreview& preview,
                         std::vector<SchedulePtr> destinations, bool oneTarget)
    : KorvilaDialog(parent, QStringLiteral("Pilih pesanan")), overflow_(preview.overflow()),
      oneTarget_(oneTarget), destinations_(std::move(destinations))
{
    setObjectName(QStringLiteral("moves-dialog"));
    // destinations_ must not be empty; its first schedule is the starting destination for new
    // picks.
    current_ = destinations_.front()->id();
    resize(620, 360);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, 16);
    outer->setSpacing(12);
    auto* title = coloredLabel(QStringLiteral("Pilih %1 tabung untuk dijadwalkan ulang").arg(overflow_),
                               KorvilaColors::ink, 21, 700);
    title->setWordWrap(true);
    outer->addWidget(title);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(8);
    count_ = coloredLabel({}, KorvilaColors::ink, 14, 400, content);
    count_->setObjectName(QStringLiteral("moves-count"));
    count_->setWordWrap(true);
    column->addWidget(count_);

    // Single-target option labels show the schedule's date and ledger.remaining.
    auto optionText = [&ledger](const Schedule& schedule) {
        return QStringLiteral("%1 · sisa %2")
            .arg(scheduleDate(schedule.date()))
            .arg(ledger.remaining(schedule.id()));
    };
    if (oneTarget_) {
        column->addWidget(
            coloredLabel(QStringLiteral("Jadwal tujuan"), KorvilaColors::mutedInk, 12, 600, content));
        auto* target = new QComboBox(content);
        target->setObjectName(QStringLiteral("moves-target"));
        for (const auto& schedule : destinations_) {
            target->addItem(optionText(*schedule));
        }
        connect(target, &QComboBox::activated, this, [this](int index) {
            if (index >= 0 && index < int(destinations_.size())) {
                setDestination(destinations_[std::size_t(index)]->id());
            }
        });
        column->addWidget(target);
    }

    auto group = [&](const QString& heading, const std::vector<UnitPtr>& units) {
        column->addWidget(coloredLabel(heading, KorvilaColors::ink, 15, 700, content));
        for (const auto& unit : units) {
            // A unit offered both as regular and as carry gets one row, under the first group that
            // lists it.
            if (rows_.count(unit->id())) {
                continue;
            }
            const std::string id = unit->id();
            auto* check = new QCheckBox(customerLabel(qs(unit->displayName())), content);
            check->setObjectName(QStringLiteral("move-") + qs(id));
            check->setFont(korvilaFont(14, 700));
            column->addWidget(check);
            auto* subtitle = coloredLabel(
                QStringLiteral("Asal %1 · 1 tabung").arg(scheduleDateOf(ledger, unit->originalScheduleId())),
                KorvilaColors::mutedInk, 12, 400, content);
            subtitle->setContentsMargins(30, 0, 0, 0);
            column->addWidget(subtitle);
            QComboBox* target = nullptr;
            if (!oneTarget_) {
                target = new QComboBox(content);
                target->setObjectName(QStringLiteral("move-target-") + qs(id));
                for (const auto& schedule : destinations_) {
                    // Per-row options compute the spare seats as quota minus booked.
                    target->addItem(QStringLiteral("%1 · sisa %2")
                                        .arg(scheduleDate(schedule->date()))
                                        .arg(schedule->quota() - ledger.booked(schedule->id())));
                }
                // Hidden until the row is ticked; refresh shows it.
                target->hide();
                column->addWidget(target);
                connect(target, &QComboBox::activated, this, [this, id](int index) {
                    if (index >= 0 && index < int(destinations_.size())) {
                        setUnitDestination(id, destinations_[std::size_t(index)]->id());
                    }
                });
            }
            rows_.emplace(id, Row{check, target});
            // clicked fires only on user action, so the setChecked calls in refresh do not loop
            // back here.
            connect(check, &QCheckBox::clicked, this, [this, id](bool ticked) { setTicked(id, ticked); });
        }
    };
    group(QStringLiteral("Pesanan sesuai jadwal"), preview.regularChoices());
    group(QStringLiteral("Pesanan carry / yang perlu diteruskan"), preview.carryChoices());
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    confirm_ = actionRow(this, buttons,
                         {.backText = QStringLiteral("Batal"),
                          .backKey = QStringLiteral("moves-cancel"),
                          .confirmText = QStringLiteral("Gunakan pilihan"),
                          .confirmKey = QStringLiteral("moves-confirm"),
                          .onConfirm =
                              [this] {
                                  // Confirm repeats the button's rule, so it only accepts with
                                  // exactly overflow_ picks.
                                  if (std::int64_t(selection_.size()) == overflow_) {
                                      accept();
                                  }
                              }})
                   .confirm;
    outer->addLayout(buttons);
    fitToContent(this, scroll);
    showButtonFocus(this);
    refresh();
}

void MovesDialog::setTicked(const std::string& unitId, bool ticked)
{
    const auto row = rows_.find(unitId);
    if (row == rows_.end()) {
        return;
    }
    const auto it = std::find_if(selection_.begin(), selection_.end(),
                                 [&](const auto& entry) { return entry.first == unitId; });
    // A tick beyond the limit is not stored, and refresh then unticks the box; e.g. with overflow
    // 2 and two picks, a third click leaves the box clear.
    if (ticked && it == selection_.end() && std::int64_t(selection_.size()) < overflow_) {
        selection_.emplace_back(unitId, current_);
        if (row->second.target) {
            // The row combo shows current_; if current_ is not among destinations_, the row combo
            // falls back to index 0.
            row->second.target->setCurrentIndex(0);
            for (std::size_t i = 0; i < destinations_.size(); ++i) {
                if (destinations_[i]->id() == current_) {
                    row->second.target->setCurrentIndex(int(i));
                }
            }
        }
    } else if (!ticked && it != selection_.end()) {
        selection_.erase(it);
    }
    refresh();
}

void MovesDialog::setDestination(const std::string& scheduleId)
{
    current_ = scheduleId;
    // Changing the single target rewrites the destination of every pick already made.
    for (auto& entry : selection_) {
        entry.second = scheduleId;
    }
    refresh();
}

void MovesDialog::setUnitDestination(const std::string& unitId, const std::string& scheduleId)
{
    for (auto& entry : selection_) {
        if (entry.first == unitId) {
            entry.second = scheduleId;
        }
    }
    refresh();
}

void MovesDialog::refresh()
{
    for (auto& [id, row] : rows_) {
        const bool selected = std::any_of(selection_.begin(), selection_.end(),
                                          [&](const auto& entry) { return entry.first == id; });
        // Checkboxes always mirror selection_, which undoes ticks that were rejected.
        row.check->setChecked(selected);
        if (row.target) {
            row.target->setVisible(selected);
        }
    }
    count_->setText(
        QStringLiteral("Kuota kurang %1 tabung. Pilih pesanan biasa, carry, atau gabungan keduanya. "
                       "Terpilih %2/%1.")
            .arg(overflow_)
            .arg(selection_.size()));
    // Enabled only at exactly overflow_ picks; fewer picks keep the button disabled.
    confirm_->setEnabled(std::int64_t(selection_.size()) == overflow_);
}

} // namespace korvila
