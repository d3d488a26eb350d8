// What the theme draws where Qt's own look fell short: the drop-down's arrow, the calendar's
// month header, the space between a button's icon and its label.
#include "GuiTest.h"
#include "ui/Icons.h"
#include "ui/KorvilaTheme.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace korvila;

namespace {

bool dark(QRgb pixel)
{
    return QColor(pixel).lightness() < 140;
}

TEST(Theme, AnEmptyDropDownShowsItsArrow)
{
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* combo = new QComboBox(&host);
    combo->setPlaceholderText(QStringLiteral("Pilih jadwal"));
    layout->addWidget(combo);
    test::showAt(&host, {300, 80});
    const QImage image = combo->grab().toImage();
    // Dark pixels in the right 40 px (the arrow), none elsewhere but the border and the hint.
    int arrow = 0;
    for (int x = image.width() - 40; x < image.width() - 4; ++x) {
        for (int y = 6; y < image.height() - 6; ++y) {
            arrow += dark(image.pixel(x, y)) ? 1 : 0;
        }
    }
    EXPECT_GT(arrow, 10) << "no arrow drawn";
}

TEST(Theme, TheCalendarMonthHeaderIsDarkTextOnALightBar)
{
    QCalendarWidget calendar;
    test::showAt(&calendar, {320, 260});
    auto* bar = test::find<QWidget>(&calendar, "qt_calendar_navigationbar");
    auto* month = test::find<QToolButton>(&calendar, "qt_calendar_monthbutton");
    const QImage barImage = bar->grab().toImage();
    EXPECT_GT(QColor(barImage.pixel(2, barImage.height() / 2)).lightness(), 200) << "the header bar is dark";
    const QImage monthImage = month->grab().toImage();
    int ink = 0;
    for (int x = 0; x < monthImage.width(); ++x) {
        for (int y = 0; y < monthImage.height(); ++y) {
            ink += dark(monthImage.pixel(x, y)) ? 1 : 0;
        }
    }
    EXPECT_GT(ink, 20) << "the month name is not drawn in a dark colour";
}

TEST(Theme, AButtonIconKeepsItsDistanceFromTheLabel)
{
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* button = new QPushButton(QStringLiteral("Salin kode"), &host);
    setButtonKind(button, ButtonKind::text);
    // A red check mark (its glyph reaches the right of its box) before a brand-coloured label.
    setButtonIcon(button, QStringLiteral("check"), Qt::red);
    layout->addWidget(button);
    test::showAt(&host, {300, 80});
    const QImage image = button->grab().toImage();
    // Icon pixels are red-dominant, label pixels green-dominant (brand on white).
    int iconRight = -1;
    int textLeft = image.width();
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            const QRgb p = image.pixel(x, y);
            if (qRed(p) > qGreen(p) + 60) {
                iconRight = std::max(iconRight, x);
            } else if (qGreen(p) > qRed(p) + 40) {
                textLeft = std::min(textLeft, x);
            }
        }
    }
    ASSERT_GE(iconRight, 0);
    ASSERT_GT(textLeft, iconRight);
    EXPECT_GE(textLeft - iconRight - 1, 8) << "icon and label nearly touch";
}

} // namespace
