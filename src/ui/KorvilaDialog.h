#pragma once
// The base of the application's dialogs: a white sheet with rounded corners (no window frame of
// its own), modal, with a switch that keeps it open (Escape and the window's close button do
// nothing) while it is busy. Show it with awaitDialog; close it with accept() or reject(), which
// always work.
//
// When it is shown it sizes itself to its contents within the usable area of the screen: the
// width a subclass gave with resize() (or its size hint), the height its layout needs for that
// width. A dialog taller than the screen gets the screen's height; put long contents in a
// scroll area. A push button marked default (setDefault) is what Enter does, whichever button
// has the focus; the other push buttons of the dialog then never take Enter over.

#include <QDialog>

class QPushButton;
class QVBoxLayout;

namespace korvila {

class KorvilaDialog : public QDialog
{
    Q_OBJECT
public:
    explicit KorvilaDialog(QWidget* parent, const QString& title = QStringLiteral("Korvila"));

    void setDismissible(bool dismissible) { dismissible_ = dismissible; }
    bool isDismissible() const { return dismissible_; }

    // Corner radius of the sheet.
    static constexpr int cornerRadius = 18;

    void setVisible(bool visible) override;

protected:
    // The layout of a short question sheet: `heading` in the title role, then what the subclass
    // adds below it.
    QVBoxLayout* sheetLayout(const QString& heading);
    // Closes a short sheet with its answers on the right: "Batal" (key `cancelKey`, rejects) and
    // the default button `confirmLabel` (key `confirmKey`, accepts), which is returned.
    QPushButton* addAnswers(QVBoxLayout* layout, const QString& cancelKey, const QString& confirmLabel,
                            const QString& confirmKey);

    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitToScreen();
    void keepEnterOnDefault();
    void updateCorners();

    bool dismissible_ = true;
    bool maskedCorners_ = false;
};

} // namespace korvila
