/*
 * Tests the program's custom widgets and assets: MetricGrid's width-dependent column layout,
 * LuxuryButton's action, busy and faded states, StatusPill and WorkspaceHero sizing and optional
 * parts, the embedded logo and icons, AppVersionLabel's asynchronous version text, and whether the
 * theme's style sheet parses. Widgets are shown at fixed sizes through test::showAt and inspected
 * by object name via test::find, or by grabbing their pixels. AppVersionLabel is fed QCoro tasks
 * that succeed at once, finish after a delay, or throw. The theme test swaps in a message handler
 * while the theme is applied and the widgets are first shown.
 */
#include "GuiTest.h"
#include "ui/AppVersionLabel.h"
#include "ui/BrandLogo.h"
#include "ui/Icons.h"
#include "ui/KorvilaTheme.h"
#include "ui/LuxuryButton.h"
#include "ui/MetricGrid.h"
#include "ui/StatusPill.h"
#include "ui/WorkspaceHero.h"

#include <QCoro/QCoroTimer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace korvila;
using namespace std::chrono_literals;

namespace {

std::vector<MetricItem> fourItems()
{
    // Four tiles, each with a colour, a count, an icon name and a label. Four is the count that
    // fills one row of four or two rows of two.
    return {{KorvilaColors::info, 12, QStringLiteral("receipt_long"), QStringLiteral("Dipesan")},
            {KorvilaColors::brand, 28, QStringLiteral("add_box"), QStringLiteral("Sisa")},
            {KorvilaColors::success, 9, QStringLiteral("check_circle"), QStringLiteral("Diambil")},
            {KorvilaColors::warning, 3, QStringLiteral("schedule"), QStringLiteral("Menunggu")}};
}

TEST(MetricGrid, FourColumnsFrom700PixelsElseTwo)
{
    // Laid out by a real layout, as screens do: the grid's height follows its width.
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    // With zero margins the grid gets the host's full width, so the 700-pixel threshold is tested
    // exactly.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* grid = new MetricGrid(fourItems());
    layout->addWidget(grid);
    // The stretch lets the grid keep the height it asks for, instead of being stretched to fill
    // the host.
    layout->addStretch();

    test::showAt(&host, {700, 600});
    ASSERT_EQ(grid->width(), 700);
    for (int i = 0; i < 4; ++i) {
        // At 700 pixels every tile sits in the first row.
        EXPECT_EQ(test::find(grid, QStringLiteral("metric-tile-%1").arg(i))->y(), 0) << "tile " << i;
    }
    EXPECT_EQ(grid->height(), MetricGrid::tileHeight);
    // Tiles and gaps fill the row exactly.
    EXPECT_EQ(test::find(grid, "metric-tile-0")->x(), 0);
    // QRect::right() is x + width - 1, so the +1 turns it into the pixel just past the tile.
    EXPECT_EQ(test::find(grid, "metric-tile-3")->geometry().right() + 1, 700);
    // The space between two neighbouring tiles is exactly MetricGrid::gap.
    EXPECT_EQ(test::find(grid, "metric-tile-1")->x() - test::find(grid, "metric-tile-0")->geometry().right() -
                  1,
              MetricGrid::gap);

    // One pixel narrower than the threshold switches the grid to two columns.
    host.resize(699, 600);
    QApplication::processEvents();
    ASSERT_EQ(grid->width(), 699);
    // The second row starts one tile height plus one gap below the top.
    const int secondRow = MetricGrid::tileHeight + MetricGrid::gap;
    const int expectedY[] = {0, 0, secondRow, secondRow};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(test::find(grid, QStringLiteral("metric-tile-%1").arg(i))->y(), expectedY[i])
            << "tile " << i;
    }
    // In two columns the second tile now ends at the row's right edge, and the third wraps to x =
    // 0.
    EXPECT_EQ(test::find(grid, "metric-tile-1")->geometry().right() + 1, 699);
    EXPECT_EQ(test::find(grid, "metric-tile-2")->x(), 0);
    EXPECT_EQ(grid->height(), 2 * MetricGrid::tileHeight + MetricGrid::gap);
}

// A button with no action is drawn at 0.55 opacity and ignores clicks. Setting an action makes it
// opaque and clickable. While busy it stays opaque but swallows both mouse clicks and click().
TEST(LuxuryButton, ActionBusyAndFadedStates)
{
    LuxuryButton button(QStringLiteral("Masuk"));
    test::showAt(&button, {320, 56});
    int runs = 0;

    // No action, not busy: faded, and pressing does nothing.
    EXPECT_DOUBLE_EQ(button.drawnOpacity(), 0.55);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(runs, 0);

    // The action counts its runs, so every click that reaches it shows up in runs.
    button.setAction([&] { ++runs; });
    EXPECT_DOUBLE_EQ(button.drawnOpacity(), 1.0);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(runs, 1);

    // Busy: opaque, spinner instead of the label, and a press does not run the action again.
    button.setBusy(true);
    EXPECT_DOUBLE_EQ(button.drawnOpacity(), 1.0);
    QTest::mouseClick(&button, Qt::LeftButton);
    // The programmatic click() is swallowed as well, so the guard does not depend on mouse input
    // alone.
    button.click();
    EXPECT_EQ(runs, 1);
    // The busy image is kept to compare against the idle image later.
    const QImage busy = button.grab().toImage();

    button.setBusy(false);
    QTest::mouseClick(&button, Qt::LeftButton);
    // After busy ends, clicks run the action again.
    EXPECT_EQ(runs, 2);
    // The label differs from the spinner on screen (white text pixels at the label's place).
    EXPECT_NE(button.grab().toImage(), busy);
}

TEST(StatusPillAndHero, OptionalParts)
{
    // Both pills share the label and colour, so any difference in width comes from the icon.
    StatusPill plain(QStringLiteral("Lunas"), KorvilaColors::success);
    StatusPill withIcon(QStringLiteral("Lunas"), KorvilaColors::success, QStringLiteral("payments"));
    // The icon takes room of its own; without one the pill is sized to its label alone.
    EXPECT_GT(withIcon.sizeHint().width(), plain.sizeHint().width());
    // A long label may shrink below its natural width instead of forcing the row wider.
    StatusPill longPill(QStringLiteral("Tidak Titip Tabung 1234567890"), KorvilaColors::outline,
                        QStringLiteral("remove_circle"));
    // The minimum width is less than half the preferred width, so the pill can shrink far below
    // its natural size.
    EXPECT_LT(longPill.minimumSizeHint().width(), longPill.sizeHint().width() / 2);

    WorkspaceHero bare(QStringLiteral("Penyaluran LPG"), QStringLiteral("Catat pesanan"));
    // The action button exists only once setAction is called.
    EXPECT_FALSE(test::has(&bare, "hero-action"));
    EXPECT_EQ(test::find<QLabel>(&bare, "hero-title")->text(), QStringLiteral("Penyaluran LPG"));

    WorkspaceHero withAction(QStringLiteral("Penyaluran LPG"), QStringLiteral("Catat pesanan"));
    // setAction returns the created tool button, which the test finds again under the object name
    // hero-action.
    QToolButton* action =
        withAction.setAction(QStringLiteral("calendar_month"), QStringLiteral("Tambah jadwal"));
    EXPECT_EQ(test::find<QToolButton>(&withAction, "hero-action"), action);
    EXPECT_EQ(action->toolTip(), QStringLiteral("Tambah jadwal"));
    EXPECT_FALSE(action->icon().isNull());
}

TEST(Assets, LogoAndIconsAreEmbedded)
{
    // The logo is rendered at 64 pixels and must give a non-null image.
    const QImage logo = korvilaLogoPixmap(64).toImage();
    ASSERT_FALSE(logo.isNull());
    // Brand green is drawn somewhere in the middle of the mark.
    bool brandPixel = false;
    for (int y = 0; y < logo.height() && !brandPixel; ++y) {
        for (int x = 0; x < logo.width() && !brandPixel; ++x) {
            const QColor c = logo.pixelColor(x, y);
            // A pixel counts as brand-coloured when it is fully opaque, its green exceeds its red
            // by more than 40, and its green also exceeds its blue.
            brandPixel = c.alpha() == 255 && c.green() > c.red() + 40 && c.green() > c.blue();
        }
    }
    EXPECT_TRUE(brandPixel);

    EXPECT_TRUE(korvilaIconNames().contains(QStringLiteral("check_circle")));
    const QImage icon =
        korvilaIcon(QStringLiteral("check_circle"), KorvilaColors::success).pixmap(24, 24).toImage();
    ASSERT_FALSE(icon.isNull());
    bool coloured = false;
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x) {
            // At least one pixel must equal the requested colour exactly, so the icon is tinted
            // rather than drawn in a fixed colour.
            coloured = coloured || icon.pixelColor(x, y) == KorvilaColors::success;
        }
    }
    EXPECT_TRUE(coloured);
    // An unknown icon name gives a null icon.
    EXPECT_TRUE(korvilaIcon(QStringLiteral("no_such_icon"), KorvilaColors::success).isNull());
}

QCoro::Task<PackageInfo> package(QString version, QString build)
{
    // Resolves without suspending, so the label gets its result almost at once.
    co_return PackageInfo{version, build};
}

QCoro::Task<PackageInfo> slowPackage()
{
    // Suspends for 30 ms, which leaves time to check the label's text before the reading ends.
    co_await QCoro::sleepFor(30ms);
    co_return PackageInfo{QStringLiteral("1.0.0"), QStringLiteral("19")};
}

QCoro::Task<PackageInfo> unreadable()
{
    // The co_return below makes this function a coroutine, so the exception is raised inside the
    // task body rather than by a plain call.
    throw std::runtime_error("no package");
    co_return PackageInfo{};
}

TEST(AppVersionLabel, ShowsTheVersionOrTheMismatchNotice)
{
    // The tag ends in version 1.0.0 and build 19, and each case's package is compared against
    // those two values.
    const QString tag = QStringLiteral("korvila-release-1.0.0+19");
    struct Case
    {
        PackageInfoReader reader;
        QString expected;
    };
    // A matching version and build give the prefix followed by "1.0.0 (19)". A different build or
    // a different version gives the same mismatch notice. A reader that throws gives a third text.
    const Case cases[] = {
        {[] { return package("1.0.0", "19"); }, QStringLiteral("Versi 1.0.0 (19)")},
        {[] { return package("1.0.0", "20"); },
         QStringLiteral("Paket aplikasi tidak sesuai versinya. Perbarui Korvila.")},
        {[] { return package("1.0.1", "19"); },
         QStringLiteral("Paket aplikasi tidak sesuai versinya. Perbarui Korvila.")},
        {unreadable, QStringLiteral("Versi belum dapat dibaca")},
    };
    for (const auto& c : cases) {
        AppVersionLabel label(QStringLiteral("Versi"), nullptr, c.reader, tag);
        // The label starts with the text Korvila, so a change away from it means the reader's
        // result has been applied.
        EXPECT_TRUE(test::waitUntil([&] { return label.text() != QStringLiteral("Korvila"); }));
        EXPECT_EQ(label.text(), c.expected);
    }

    // The prefix and the version are joined with one space, giving "Korvila — 1.0.0 (19)".
    AppVersionLabel slow(QStringLiteral("Korvila —"), nullptr, slowPackage, tag);
    // Until the 30 ms reading finishes, the label still shows its initial text.
    EXPECT_EQ(slow.text(), QStringLiteral("Korvila"));
    EXPECT_TRUE(test::waitUntil([&] { return slow.text() == QStringLiteral("Korvila — 1.0.0 (19)"); }));

    // A label gone before the reading ends is not touched.
    auto* gone = new AppVersionLabel(QStringLiteral("Versi"), nullptr, slowPackage, tag);
    delete gone;
    // Waiting 60 ms, twice the 30 ms sleep, lets the reading finish after the label is deleted.
    // The test passes if nothing touches the freed label.
    QTest::qWait(60);
}

} // namespace

namespace {

// Kept in a global because a Qt message handler is a plain function pointer and cannot capture
// state.
QStringList styleWarnings;

void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Qt reports a broken style sheet as "Could not parse ... stylesheet"; other platform
    // chatter of the offscreen plugin is not ours.
    if (type != QtDebugMsg && message.contains(QLatin1String("parse"), Qt::CaseInsensitive)) {
        // Only non-debug messages that mention parse are kept.
        styleWarnings.append(message);
    }
}

TEST(KorvilaTheme, StyleSheetParsesAndFontsFallBack)
{
    const QString sheet = korvilaStyleSheet();
    // An @ left in the sheet would mean a colour placeholder was not substituted.
    EXPECT_FALSE(sheet.contains(QLatin1Char('@'))) << "a colour role was left unreplaced";

    styleWarnings.clear();
    // The handler stays installed while the theme is applied and the widgets are first polished
    // and shown, because Qt reports sheet parse errors at those points.
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    korvilaTheme(test::ensureApplication());
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* label = new QLabel(QStringLiteral("Usaha Anda"));
    setTextRole(label, TextRole::headlineLarge);
    layout->addWidget(label);
    auto* outlined = new QPushButton(QStringLiteral("Keamanan data"));
    setButtonKind(outlined, ButtonKind::outlined);
    layout->addWidget(outlined);
    test::showAt(&host, {400, 300});
    // The previous handler is restored before the assertion, so a failing check does not leave the
    // custom handler installed.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(styleWarnings.isEmpty()) << styleWarnings.join(QLatin1Char('\n')).toStdString();

    // The application font must carry the three-family fallback list in this exact order.
    EXPECT_EQ(QApplication::font().families(),
              (QStringList{QStringLiteral("Segoe UI"), QStringLiteral("Roboto"), QStringLiteral("Arial")}));
    // The text role reaches the label's font through the style sheet.
    EXPECT_EQ(label->font().pixelSize(), 26);
    // The headline text role must also set a weight of at least ExtraBold.
    EXPECT_GE(label->font().weight(), QFont::ExtraBold);
    // The outlined button kind must give a height of at least 48 pixels.
    EXPECT_GE(outlined->height(), 48);
}

} // namespace
