/*
 * Renders one screen holding most of the shared widgets in their usual states and saves it as a
 * PNG for a person to look at. It builds a page with an app bar on top, a scrolling column of
 * content and a navigation bar at the bottom, and pushes that page onto the window's navigator. It
 * then shows the window at 900 by 1900 and raises a snack bar notice. After a short wait, so the
 * notice is painted, it grabs the window to a file. The only assertion is that the save succeeds.
 */
#include "GuiTest.h"
#include "ui/AboutKorvilaPanel.h"
#include "ui/AppBar.h"
#include "ui/BrandLogo.h"
#include "ui/KorvilaTheme.h"
#include "ui/KorvilaWindow.h"
#include "ui/LuxuryButton.h"
#include "ui/MetricGrid.h"
#include "ui/NavigationBar.h"
#include "ui/Navigator.h"
#include "ui/SnackBar.h"
#include "ui/StatusPill.h"
#include "ui/SupportPanel.h"
#include "ui/TextFormatters.h"
#include "ui/WorkspaceHero.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <gtest/gtest.h>
using namespace korvila;
TEST(Gallery, Save)
{
    KorvilaWindow window;
    auto* page = new QWidget;
    // Widgets created here without a parent are reparented to the widget whose layout they join,
    // so only the window itself lives on the stack.
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* bar = new AppBar("Pangkalan Sumber Rejeki");
    bar->showBackButton();
    bar->addAction("print", "Cetak & ekspor");
    bar->addAction("sync", "Muat ulang");
    outer->addWidget(bar);
    auto* scroll = new QScrollArea;
    // This lets the content column take the scroll area's width instead of its own size hint.
    scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    auto* hero = new WorkspaceHero("Penyaluran LPG", "Catat pesanan, pantau jatah, layani pelanggan");
    hero->setAction("calendar_month", "Tambah jadwal");
    col->addWidget(hero);
    auto* t = new QLabel("12 / 40 TABUNG");
    setTextRole(t, TextRole::headlineLarge);
    col->addWidget(t);
    auto* pb = new QProgressBar;
    pb->setValue(30);
    col->addWidget(pb);
    // Four metric tiles, one for each status colour.
    col->addWidget(new MetricGrid({{KorvilaColors::info, 12, "receipt_long", "Dipesan"},
                                   {KorvilaColors::brand, 28, "add_box", "Sisa"},
                                   {KorvilaColors::success, 9, "check_circle", "Diambil"},
                                   {KorvilaColors::warning, 3, "schedule", "Menunggu"}}));
    // One pill for each status colour, including the neutral outline colour, with a stretch
    // keeping them packed to the left.
    auto* pills = new QHBoxLayout;
    pills->addWidget(new StatusPill("Lunas 9", KorvilaColors::success, "payments"));
    pills->addWidget(new StatusPill("Belum bayar 3", KorvilaColors::warning, "payments"));
    pills->addWidget(new StatusPill("Titip 4", KorvilaColors::info, "recycling"));
    pills->addWidget(new StatusPill("Belum Titip 2", KorvilaColors::outline, "remove_circle"));
    pills->addStretch();
    col->addLayout(pills);
    auto* edit = new QLineEdit;
    edit->setPlaceholderText("Cari nama / NIK");
    col->addWidget(edit);
    // A NIK already in grouped form, with no formatter attached, to show how grouped digits look
    // in a field.
    auto* nik = new QLineEdit("320123 456789 0123");
    col->addWidget(nik);
    auto* chips = new QHBoxLayout;
    // Only the Semua chip is set checked, so the selected look sits beside unselected chips.
    for (auto l : {"Semua", "Belum diambil", "Diambil"}) {
        auto* c = new QPushButton(l);
        setButtonKind(c, ButtonKind::chip);
        chips->addWidget(c);
        if (QString(l) == "Semua")
            c->setChecked(true);
    }
    chips->addStretch();
    col->addLayout(chips);
    auto* buttons = new QHBoxLayout;
    // Button kinds side by side: the default kind first, then outlined, text and tonal.
    auto* f = new QPushButton("Simpan");
    buttons->addWidget(f);
    auto* o = new QPushButton("Jadwalkan ulang pesanan");
    setButtonKind(o, ButtonKind::outlined);
    buttons->addWidget(o);
    auto* tx = new QPushButton("Sesuaikan kuota");
    setButtonKind(tx, ButtonKind::text);
    buttons->addWidget(tx);
    auto* tn = new QPushButton("Bantuan WhatsApp");
    setButtonKind(tn, ButtonKind::tonal);
    buttons->addWidget(tn);
    col->addLayout(buttons);
    auto* cb = new QCheckBox("Ingat sesi di perangkat ini");
    cb->setChecked(true);
    col->addWidget(cb);
    // Three LuxuryButtons to compare states: with an action, without one, and busy.
    auto* lux = new LuxuryButton("Masuk");
    lux->setAction([] {});
    col->addWidget(lux);
    auto* lux2 = new LuxuryButton("Masuk");
    col->addWidget(lux2);
    auto* lux3 = new LuxuryButton("Masuk");
    lux3->setBusy(true);
    col->addWidget(lux3);
    auto* card = new QFrame;
    setCard(card);
    auto* cl = new QVBoxLayout(card);
    cl->addWidget(new SupportPanel(SupportContacts::fromBuild()));
    col->addWidget(card);
    auto* card2 = new QFrame;
    setCard(card2);
    auto* cl2 = new QVBoxLayout(card2);
    cl2->addWidget(new AboutKorvilaPanel());
    col->addWidget(card2);
    col->addWidget(new BrandLogo(120));
    scroll->setWidget(content);
    // The stretch factor of 1 gives the scroll area all the height left between the app bar and
    // the navigation bar.
    outer->addWidget(scroll, 1);
    auto* nav = new NavigationBar;
    nav->addDestination("today", "Hari ini");
    nav->addDestination("history", "Riwayat");
    nav->addDestination("bar_chart", "Rekap");
    nav->addDestination("settings", "Pengaturan");
    outer->addWidget(nav);
    window.navigator()->push(page);
    // A fixed size keeps the saved image comparable from run to run.
    test::showAt(&window, {900, 1900});
    window.snackBar()->showNotice("Kontak bantuan disalin");
    // The pause gives the snack bar time to appear before the grab.
    QTest::qWait(200);
    ASSERT_TRUE(test::savePng(&window, "/tmp/ui-gallery.png"));
}
