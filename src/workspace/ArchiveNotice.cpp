/*
 * Shows one of three states of the shared ArchiveShelf for an archived month: a busy bar while the
 * month is read, the failure with a retry button, or a read-only note once the month is ready. A
 * tab calls show() with the shelf, its live ledger and the period. show() starts the read if
 * needed, chooses which part is visible and returns the ledger the tab should display. The retry
 * button sends the period last passed to show() back to the shelf.
 */
#include "workspace/ArchiveNotice.h"

#include "ui/KorvilaTheme.h"
#include "ui/QtText.h"
#include "workspace/WorkspaceMessages.h"
#include "workspace/WorkspacePanels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvila {

ArchiveNotice::ArchiveNotice(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    loading_ = new WorkspaceCard(this);
    loading_->setObjectName(QStringLiteral("archive-loading"));
    loadingText_ = coloredLabel({}, KorvilaColors::mutedInk, 14, 600, loading_);
    loading_->column()->addWidget(loadingText_);
    auto* bar = new QProgressBar(loading_);
    // A range of 0 to 0 turns the bar into a busy indicator with no percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    loading_->column()->addWidget(bar);
    column->addWidget(loading_);

    message_ = new WorkspaceCard(this, KorvilaColors::soft(KorvilaColors::danger));
    message_->setObjectName(QStringLiteral("archive-message"));
    messageText_ = coloredLabel({}, KorvilaColors::danger, 14, 600, message_);
    messageText_->setObjectName(QStringLiteral("archive-message-text"));
    messageText_->setWordWrap(true);
    message_->column()->addWidget(messageText_);
    auto* buttons = new QHBoxLayout;
    retry_ = new QPushButton(QStringLiteral("Coba lagi"), message_);
    retry_->setObjectName(QStringLiteral("archive-retry"));
    buttons->addWidget(retry_);
    buttons->addStretch(1);
    message_->column()->addLayout(buttons);
    column->addWidget(message_);
    connect(retry_, &QPushButton::clicked, this, [this] {
        // shelf_ is a QPointer, so once the shelf is destroyed the button does nothing.
        if (shelf_) {
            shelf_->retry(period_);
        }
    });

    note_ = wrappedLabel(QStringLiteral("Bulan ini sudah diarsipkan. Pesanannya hanya dapat dilihat."),
                         KorvilaColors::mutedInk, 13, 400, this);
    note_->setObjectName(QStringLiteral("archive-note"));
    column->addWidget(note_);

    loading_->hide();
    message_->hide();
    note_->hide();
    // Every part starts hidden, and so does the notice itself; show() decides what appears.
    hide();
}

LedgerPtr ArchiveNotice::show(ArchiveShelf* shelf, const LedgerPtr& live, const std::string& period)
{
    using State = ArchiveShelf::State;
    shelf_ = shelf;
    period_ = period;
    const bool archived = shelf && shelf->isArchived(period);
    if (archived) {
        // The month is opened before its state is read, so a month seen for the first time reports
        // loading rather than idle.
        shelf->open(period);
    }
    const State state = archived ? shelf->month(period).state : State::idle;
    // An idle state is shown the same way as loading.
    const bool loading = archived && (state == State::loading || state == State::idle);
    const bool failed = archived && state == State::failed;
    if (loading) {
        loadingText_->setText(QStringLiteral("Memuat arsip %1…").arg(monthLabel(qs(period))));
    }
    if (failed) {
        messageText_->setText(archiveMessage(shelf->month(period).code));
    }
    loading_->setVisible(loading);
    message_->setVisible(failed);
    note_->setVisible(archived && state == State::ready);
    setVisible(archived);
    // reading() returns null until the month is ready, so the tab has nothing to draw while the
    // progress card or the failure card is up.
    return archived ? shelf->reading(live, period) : live;
}

} // namespace korvila
