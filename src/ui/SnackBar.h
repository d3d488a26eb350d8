#pragma once
// The transient notice of the main window: one overlay at the bottom that shows a short text
// for a few seconds (4 s by default). A newer notice replaces the one shown.

#include <QWidget>
#include <chrono>

class QLabel;
class QTimer;

namespace korvila {

class SnackBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultDuration{4000};

    explicit SnackBar(QWidget* parent);

    // The snack bar of the window that holds `widget`, or nullptr.
    static SnackBar* of(const QWidget* widget);

    void showNotice(const QString& text);
    void dismiss();
    QString text() const;
    bool isShowing() const;

    void setDuration(std::chrono::milliseconds duration) { duration_ = duration; }
    std::chrono::milliseconds duration() const { return duration_; }

Q_SIGNALS:
    void noticeShown(const QString& text);
    void noticeHidden();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QLabel* label_;
    QTimer* timer_;
    std::chrono::milliseconds duration_ = defaultDuration;
};

// Shows `text` on the snack bar of the window holding `from`. Returns false when that widget
// is in no Korvila window.
bool showNotice(const QWidget* from, const QString& text);

} // namespace korvila
