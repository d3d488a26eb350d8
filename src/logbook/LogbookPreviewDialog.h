#pragma once
// The logbook preview: the pages of the very PDF bytes that are printed and saved, with
// "Cetak" (the default button) and "Simpan PDF". 950 × 760 where the screen has room, smaller
// on small screens; a title bar with a close button, no print, paper or orientation controls of
// its own.

#include "logbook/LogbookOutput.h"
#include "ui/KorvilaDialog.h"

#include <QBuffer>
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QSize>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QPdfDocument;
class QPdfView;

namespace korvila {

inline constexpr QSize preferredPreviewSize{950, 760};

// The preview's size on a screen with `available` room (its available geometry, in logical
// pixels): the preferred size, shrunk so that the dialog with its window frame stays on screen.
QSize previewDialogSize(QSize available);

class LogbookPreviewDialog : public KorvilaDialog
{
    Q_OBJECT
public:
    LogbookPreviewDialog(QByteArray bytes, QString fileName, std::shared_ptr<LogbookOutput> output,
                         AccessCheck allowed, QWidget* parent = nullptr);
    ~LogbookPreviewDialog() override;

    bool isBusy() const { return busy_; }
    QString message() const;
    int pageCount() const;

private:
    enum class Action
    {
        print,
        save
    };
    QCoro::Task<> run(Action action);
    void refresh();

    QByteArray bytes_;
    QString fileName_;
    std::shared_ptr<LogbookOutput> output_;
    AccessCheck allowed_;
    bool busy_ = false;

    QPushButton* print_;
    QPushButton* save_;
    QProgressBar* progress_;
    QLabel* message_;
    QBuffer* buffer_;
    QPdfDocument* document_;
    QPdfView* view_;
};

} // namespace korvila
