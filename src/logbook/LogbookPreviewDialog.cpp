#include "logbook/LogbookPreviewDialog.h"

#include "platform/BusyScope.h"
#include "platform/Logging.h"
#include "ui/AppBar.h"
#include "ui/KorvilaTheme.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPdfDocument>
#include <QPdfView>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvila {

namespace {
const QString failureText =
    QStringLiteral("Belum berhasil. Periksa printer atau pilihan file lalu coba lagi.");
}

QSize previewDialogSize(QSize available)
{
    // Room for the window frame and title bar the system adds, and a little air around it.
    const QSize room = available - QSize(32, 72);
    return preferredPreviewSize.boundedTo(room).expandedTo(QSize(320, 240));
}

LogbookPreviewDialog::LogbookPreviewDialog(QByteArray bytes, QString fileName,
                                           std::shared_ptr<LogbookOutput> output, AccessCheck allowed,
                                           QWidget* parent)
    : KorvilaDialog(parent, QStringLiteral("Pratinjau logbook")), bytes_(std::move(bytes)),
      fileName_(std::move(fileName)), output_(std::move(output)), allowed_(std::move(allowed))
{
    setObjectName(QStringLiteral("logbook-preview"));
    QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    resize(screen ? previewDialogSize(screen->availableGeometry().size()) : preferredPreviewSize);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* bar = new AppBar(QStringLiteral("Pratinjau logbook"), this);
    QToolButton* close = bar->addAction(QStringLiteral("close"), QStringLiteral("Tutup pratinjau"),
                                        QStringLiteral("preview-close"));
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    layout->addWidget(bar);

    auto* actions = new QHBoxLayout();
    actions->setContentsMargins(16, 0, 16, 0);
    print_ = new QPushButton(QStringLiteral("Cetak"), this);
    print_->setObjectName(QStringLiteral("preview-print"));
    save_ = new QPushButton(QStringLiteral("Simpan PDF"), this);
    save_->setObjectName(QStringLiteral("preview-save-pdf"));
    setButtonKind(save_, ButtonKind::outlined);
    // Enter prints: the primary action, whichever control has the focus.
    print_->setDefault(true);
    actions->addWidget(print_);
    actions->addWidget(save_);
    actions->addStretch(1);
    layout->addLayout(actions);
    connect(print_, &QPushButton::clicked, this, [this] { run(Action::print); });
    connect(save_, &QPushButton::clicked, this, [this] { run(Action::save); });

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("preview-progress"));
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    layout->addWidget(progress_);
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("preview-message"));
    message_->setWordWrap(true);
    message_->setContentsMargins(16, 0, 16, 0);
    layout->addWidget(message_);

    // The pages come from the given bytes, and only while access holds.
    // The document reads from the buffer for as long as it lives, so it owns the buffer.
    document_ = new QPdfDocument(this);
    buffer_ = new QBuffer(document_);
    if (allowed_()) {
        buffer_->setData(bytes_);
        buffer_->open(QIODevice::ReadOnly);
        document_->load(buffer_);
    }
    view_ = new QPdfView(this);
    view_->setObjectName(QStringLiteral("preview-pages"));
    view_->setPageMode(QPdfView::PageMode::MultiPage);
    view_->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    view_->setDocument(document_);
    layout->addWidget(view_, 1);
    refresh();
}

LogbookPreviewDialog::~LogbookPreviewDialog()
{
    // The view must let go of the document before the document goes.
    view_->setDocument(nullptr);
}

QString LogbookPreviewDialog::message() const
{
    return message_->text();
}

int LogbookPreviewDialog::pageCount() const
{
    return document_->pageCount();
}

void LogbookPreviewDialog::refresh()
{
    const bool enabled = !busy_ && allowed_();
    print_->setEnabled(enabled);
    save_->setEnabled(enabled);
    progress_->setVisible(busy_);
    message_->setVisible(!message_->text().isEmpty());
    setDismissible(!busy_);
}

QCoro::Task<> LogbookPreviewDialog::run(Action action)
{
    if (busy_ || !allowed_())
        co_return;
    QPointer<LogbookPreviewDialog> self(this);
    message_->clear();
    const BusyScope busy(this, busy_, [this] { refresh(); });
    // Kept alive by the task, so the wait is safe even if the dialog goes away.
    const std::shared_ptr<LogbookOutput> output = output_;
    const AccessCheck allowed = allowed_;
    QString text;
    const QByteArray bytes = bytes_;
    const QString fileName = fileName_;
    const QString extension = QStringLiteral("pdf");
    try {
        // Plain statements and named values: g++ 12 mishandles co_await inside a conditional
        // expression and temporaries within a co_await expression.
        bool done = false;
        if (action == Action::print) {
            auto printing = output->printPdf(bytes, allowed);
            done = co_await std::move(printing);
        } else {
            auto saving = output->save(bytes, fileName, extension, allowed);
            done = co_await std::move(saving);
        }
        if (done && allowed()) {
            if (action == Action::print)
                text = QStringLiteral("Dokumen diteruskan ke layanan cetak.");
            else
                text = QStringLiteral("PDF disimpan.");
        }
    } catch (...) {
        // The dialog shows its failure text; the log keeps the code.
        qCWarning(logLogbook) << "preview action failed:" << loggedCode().c_str();
        if (allowed())
            text = failureText;
    }
    if (!self)
        co_return;
    message_->setText(text);
}

} // namespace korvila
