/*
 * Lays out a connection line, an archiving line, a busy bar, an error card and a closed-session
 * card, then shows a LedgerSession's state in them each time refresh is called. The recovery
 * buttons only re-emit their clicks as the strip's own signals. setBookCloser ties the closer's
 * progressed signal to showArchiving, so the archiving line follows each run and then shows its
 * result. The connection line is redrawn only when its state changes, tracked in connection_.
 */
#include "workspace/SyncStatusStrip.h"

#include "session/BookCloser.h"
#include "ui/Icons.h"
#include "ui/KorvilaTheme.h"
#include "workspace/WorkspaceMessages.h"
#include "workspace/WorkspacePanels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvila {

SyncStatusStrip::SyncStatusStrip(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* connection = new QHBoxLayout;
    connection->setSpacing(8);
    connectionIcon_ = new QLabel(this);
    connectionText_ = coloredLabel({}, KorvilaColors::ink, 13, 600, this);
    connectionText_->setObjectName(QStringLiteral("connection-status"));
    lastSync_ = coloredLabel({}, KorvilaColors::mutedInk, 12, 400, this);
    lastSync_->setObjectName(QStringLiteral("last-sync-status"));
    connection->addWidget(connectionIcon_);
    connection->addWidget(connectionText_);
    connection->addSpacing(12);
    connection->addWidget(lastSync_);
    connection->addStretch(1);
    column->addLayout(connection);

    archiving_ = coloredLabel({}, KorvilaColors::mutedInk, 12, 600, this);
    archiving_->setObjectName(QStringLiteral("archive-progress"));
    archiving_->setWordWrap(true);
    archiving_->hide();
    column->addWidget(archiving_);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("workspace-progress"));
    // A range of 0 to 0 makes the bar an endless busy indicator rather than a percentage.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(6);
    column->addWidget(progress_);

    errorCard_ = new WorkspaceCard(this, KorvilaColors::soft(KorvilaColors::danger));
    errorCard_->setObjectName(QStringLiteral("error-card"));
    errorText_ = coloredLabel({}, KorvilaColors::danger, 14, 600, errorCard_);
    errorText_->setObjectName(QStringLiteral("error-text"));
    errorText_->setWordWrap(true);
    errorCard_->column()->addWidget(errorText_);
    auto* errorButtons = new QHBoxLayout;
    reconcileButton_ = new QPushButton(QStringLiteral("Periksa hasil"), errorCard_);
    reconcileButton_->setObjectName(QStringLiteral("reconcile"));
    retryButton_ = new QPushButton(QStringLiteral("Kirim ulang yang sama"), errorCard_);
    retryButton_->setObjectName(QStringLiteral("retry"));
    setButtonKind(retryButton_, ButtonKind::outlined);
    reloadButton_ = new QPushButton(QStringLiteral("Muat ulang data terbaru"), errorCard_);
    reloadButton_->setObjectName(QStringLiteral("reload-latest"));
    errorButtons->addWidget(reconcileButton_);
    errorButtons->addWidget(retryButton_);
    errorButtons->addWidget(reloadButton_);
    errorButtons->addStretch(1);
    errorCard_->column()->addLayout(errorButtons);
    // Clicks are passed on unchanged as the strip's signals; the strip itself runs no recovery.
    connect(reconcileButton_, &QPushButton::clicked, this, &SyncStatusStrip::reconcileRequested);
    connect(retryButton_, &QPushButton::clicked, this, &SyncStatusStrip::retryRequested);
    connect(reloadButton_, &QPushButton::clicked, this, &SyncStatusStrip::reloadRequested);
    column->addWidget(errorCard_);

    closedCard_ = new WorkspaceCard(this, KorvilaColors::soft(KorvilaColors::warning));
    closedCard_->setObjectName(QStringLiteral("closed-card"));
    auto* closedText =
        coloredLabel(QStringLiteral("Akses data ditutup. Kembali ke halaman akun untuk melanjutkan."),
                     KorvilaColors::warning, 14, 600, closedCard_);
    closedText->setWordWrap(true);
    closedCard_->column()->addWidget(closedText);
    column->addWidget(closedCard_);
}

void SyncStatusStrip::refresh(const LedgerSession& s)
{
    const auto& reachable = s.serverReachable();
    // No value means the check has not finished yet (0); true means reachable (1); false means
    // unreachable (2).
    const int connection = !reachable ? 0 : *reachable ? 1 : 2;
    // connection_ starts at -1, so the first refresh always draws; after that the text and icon
    // change only when the state does.
    if (connection != connection_) {
        connection_ = connection;
        if (connection == 0) {
            connectionText_->setText(QStringLiteral("Memeriksa koneksi server"));
            connectionIcon_->setPixmap(
                korvilaIcon(QStringLiteral("sync"), KorvilaColors::outline).pixmap(18, 18));
        } else if (connection == 1) {
            connectionText_->setText(QStringLiteral("Terhubung ke server"));
            connectionIcon_->setPixmap(
                korvilaIcon(QStringLiteral("cloud_done"), KorvilaColors::success).pixmap(18, 18));
        } else {
            connectionText_->setText(QStringLiteral("Server belum terhubung"));
            connectionIcon_->setPixmap(
                korvilaIcon(QStringLiteral("cloud_off"), KorvilaColors::danger).pixmap(18, 18));
        }
    }
    // With no successful sync yet, the line says so instead of showing a date.
    lastSync_->setText(s.lastSyncedAt() ? QStringLiteral("Sinkron terakhir: ") + eventDate(s.lastSyncedAt())
                                        : QStringLiteral("Belum ada sinkron berhasil"));
    progress_->setVisible(s.busy());

    const auto& code = s.errorCode();
    // The card shows whenever the session holds an error code, and its text comes from
    // orderMessage for that code.
    errorCard_->setVisible(code.has_value());
    if (code) {
        errorText_->setText(orderMessage(*code));
    }
    // Reconcile and retry appear only for an error with a pending change; reload appears only for
    // an error with a conflict. All three are disabled while the session is busy, so a recovery
    // cannot start twice.
    reconcileButton_->setVisible(code && s.pending());
    retryButton_->setVisible(code && s.pending());
    reconcileButton_->setEnabled(!s.busy());
    retryButton_->setEnabled(!s.busy());
    reloadButton_->setVisible(code && s.conflict());
    reloadButton_->setEnabled(!s.busy());

    closedCard_->setVisible(s.closed());
}

void SyncStatusStrip::setBookCloser(BookCloser* closer)
{
    // Removes every connection from the old closer so its progress no longer changes this strip.
    if (closer_) {
        disconnect(closer_, nullptr, this, nullptr);
    }
    closer_ = closer;
    if (closer_) {
        connect(closer_, &BookCloser::progressed, this, &SyncStatusStrip::showArchiving);
    }
    // Draws the line at once, so a newly given closer's last outcome shows without waiting for a
    // signal.
    showArchiving();
}

// Picks the text from the closer's state: progress while running, the last outcome when idle, and
// nothing otherwise. An empty text hides the line.
void SyncStatusStrip::showArchiving()
{
    // Without a closer the line is hidden and nothing else is read.
    if (!closer_) {
        archiving_->hide();
        return;
    }
    const BookCloser& closer = *closer_;
    const auto& outcome = closer.lastOutcome();
    QString text;
    bool failed = false;
    if (closer.running()) {
        // Before the first month is known the run is still listing what is closed.
        text = closer.currentIndex() > 0
                   ? archivingProgress(closer.currentPeriod(), closer.currentIndex(), closer.total())
                   : QStringLiteral("Memeriksa bulan yang bisa ditutup\u2026");
    } else if (outcome) {
        // A non-empty outcome code marks a failed run: the result is then drawn in the danger
        // colour instead of the muted one.
        text = archivingResult(outcome->months, outcome->code, outcome->period);
        failed = !outcome->code.empty();
    }
    setLabelColor(archiving_, failed ? KorvilaColors::danger : KorvilaColors::mutedInk);
    archiving_->setText(text);
    archiving_->setVisible(!text.isEmpty());
}

} // namespace korvila
