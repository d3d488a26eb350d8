/*
 * Implements the frameless, modal sheet dialog. The constructor chooses between a translucent
 * window and a corner mask. paintEvent fills the rounded white sheet, and resizeEvent rebuilds the
 * mask through updateCorners when masking is on. Subclasses build their content with sheetLayout
 * and addAnswers. When the dialog goes from hidden to shown, setVisible sizes it to its layout
 * within the usable screen area and stops non-default buttons from taking Enter. keyPressEvent and
 * closeEvent read dismissible_ to swallow Escape and close requests, while accept and reject are
 * unaffected.
 */
#include "ui/KorvilaDialog.h"

#include "ui/KorvilaTheme.h"
#include "ui/ScreenFit.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegion>

namespace korvila {

KorvilaDialog::KorvilaDialog(QWidget* parent, const QString& title) : QDialog(parent)
{
    setWindowTitle(title);
    setModal(true);
    // The sheet draws its own white, rounded background. Where top-level windows can be
    // translucent (Windows, macOS, offscreen) the corners are see-through; an X11 session may
    // run without a compositor, so there a window mask cuts the corners instead.
    setWindowFlag(Qt::FramelessWindowHint, true);
    // On xcb the window stays opaque and updateCorners cuts the corners on every resize; on every
    // other platform the translucent background leaves the unpainted corners see-through.
    maskedCorners_ = QGuiApplication::platformName() == QLatin1String("xcb");
    if (!maskedCorners_) {
        setAttribute(Qt::WA_TranslucentBackground);
    }
    // Keeps the widget from filling its whole rectangle with a styled background, which would show
    // behind the rounded sheet that paintEvent draws.
    setAttribute(Qt::WA_StyledBackground, false);
}

QVBoxLayout* KorvilaDialog::sheetLayout(const QString& heading)
{
    // Constructing the layout with this as parent installs it as the dialog's layout, so call this
    // only once per dialog.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(12);
    layout->addWidget(roleText(heading, this, TextRole::titleLarge));
    return layout;
}

QPushButton* KorvilaDialog::addAnswers(QVBoxLayout* layout, const QString& cancelKey,
                                       const QString& confirmLabel, const QString& confirmKey)
{
    auto* row = new QHBoxLayout;
    row->addStretch();
    // Cancel uses the text kind and loses autoDefault, so giving it focus never moves Enter away
    // from the confirm button.
    auto* cancel = new QPushButton(QStringLiteral("Batal"), this);
    cancel->setObjectName(cancelKey);
    setButtonKind(cancel, ButtonKind::text);
    cancel->setAutoDefault(false);
    auto* confirm = new QPushButton(confirmLabel, this);
    confirm->setObjectName(confirmKey);
    // keepEnterOnDefault relies on this flag when the dialog is shown: it strips autoDefault from
    // every other push button.
    confirm->setDefault(true);
    // These call reject and accept directly, so they close the dialog even when it is not
    // dismissible; only Escape and close events are blocked.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(cancel);
    row->addWidget(confirm);
    layout->addLayout(row);
    return confirm;
}

void KorvilaDialog::setVisible(bool visible)
{
    // Only the hidden-to-shown step resizes the dialog and rewires Enter, so showing an already
    // visible dialog keeps whatever size it has now.
    if (visible && !isVisible()) {
        fitToScreen();
        keepEnterOnDefault();
    }
    QDialog::setVisible(visible);
}

void KorvilaDialog::fitToScreen()
{
    // Polishing applies the style sheet's fonts and paddings, and activating the layout refreshes
    // its hints, so the measurements below match what will be drawn.
    ensurePolished();
    if (layout()) {
        layout()->activate();
    }
    // Measures the usable area for the parent's top-level window, or for the dialog itself when it
    // has no parent.
    const QWidget* anchor = parentWidget() ? parentWidget()->window() : this;
    const QSize usable = usableArea(anchor).size();
    // The minimum is capped by the usable area, so a large minimum cannot push the dialog past the
    // screen.
    const QSize minimum = minimumSizeHint().expandedTo(minimumSize()).boundedTo(usable);
    // WA_Resized is set once resize() has been called, so a width chosen by the subclass wins over
    // the size hint.
    int width = testAttribute(Qt::WA_Resized) ? this->width() : sizeHint().width();
    // Example: a 900-pixel hint with 800 usable pixels and a 300-pixel minimum gives 800.
    width = std::clamp(width, minimum.width(), std::min(usable.width(), maximumWidth()));
    // heightForWidth is negative when the layout's height does not depend on its width; in that
    // case the size hint's height is used.
    int height = heightForWidth(width);
    if (height < 0) {
        height = sizeHint().height();
    }
    height = std::clamp(height, minimum.height(), std::min(usable.height(), maximumHeight()));
    // Capping the maximum size keeps later resizes inside the usable area as well.
    setMaximumSize(maximumSize().boundedTo(usable));
    resize(width, height);
}

void KorvilaDialog::keepEnterOnDefault()
{
    // findChildren searches recursively, so buttons inside nested widgets are included.
    const auto buttons = findChildren<QPushButton*>();
    const bool hasDefault =
        std::any_of(buttons.begin(), buttons.end(), [](QPushButton* b) { return b->isDefault(); });
    // Without a default button nothing changes, so focused autoDefault buttons keep taking Enter
    // as usual.
    if (!hasDefault) {
        return;
    }
    for (QPushButton* button : buttons) {
        if (!button->isDefault()) {
            // A focused "Batal" would otherwise become the default for as long as it has the focus.
            button->setAutoDefault(false);
        }
    }
}

void KorvilaDialog::keyPressEvent(QKeyEvent* event)
{
    // Escape is accepted rather than ignored, so it neither closes the dialog nor reaches a
    // parent.
    if (!dismissible_ && event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void KorvilaDialog::closeEvent(QCloseEvent* event)
{
    if (!dismissible_) {
        // Ignoring the event keeps the window open after the title-bar close button or a system
        // close request.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void KorvilaDialog::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath sheet;
    // The half-pixel inset puts the 1-pixel hairline on pixel centres inside the widget, so its
    // edges are not clipped.
    sheet.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    painter.fillPath(sheet, KorvilaColors::surface);
    painter.setPen(QPen(KorvilaColors::hairline, 1));
    painter.drawPath(sheet);
}

void KorvilaDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // The mask depends on the current size, so it must be rebuilt after every resize.
    updateCorners();
}

void KorvilaDialog::updateCorners()
{
    if (!maskedCorners_) {
        return;
    }
    QPainterPath sheet;
    sheet.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    // setMask needs a QRegion, so the rounded path is flattened into an integer polygon first.
    setMask(QRegion(sheet.toFillPolygon().toPolygon()));
}

} // namespace korvila
