// The dialog base: sized to its contents within the screen, rounded white sheet, and Enter always
// doing the default action.
#include "GuiTest.h"
#include "ui/KorvilaDialog.h"
#include "ui/ScreenFit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace korvila;

namespace {

// A question with "Batal" and a default "Simpan", and `extra` pixels of contents.
struct Question
{
    KorvilaDialog dialog{nullptr};
    QPushButton* cancel;
    QPushButton* save;

    explicit Question(int extra = 0)
    {
        auto* layout = new QVBoxLayout(&dialog);
        auto* text = new QLabel(QStringLiteral("Simpan perubahan pada pesanan ini?"), &dialog);
        text->setWordWrap(true);
        layout->addWidget(text);
        if (extra > 0) {
            auto* block = new QWidget(&dialog);
            block->setMinimumHeight(extra);
            layout->addWidget(block);
        }
        auto* row = new QHBoxLayout;
        cancel = new QPushButton(QStringLiteral("Batal"), &dialog);
        save = new QPushButton(QStringLiteral("Simpan"), &dialog);
        save->setDefault(true);
        QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
        QObject::connect(save, &QPushButton::clicked, &dialog, &QDialog::accept);
        row->addWidget(cancel);
        row->addWidget(save);
        layout->addLayout(row);
    }
};

TEST(KorvilaDialog, TakesTheHeightOfItsContentsNotAFixedOne)
{
    Question q;
    q.dialog.resize(500, 640); // as dialogs used to fix their height
    q.dialog.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&q.dialog));
    EXPECT_EQ(q.dialog.width(), 500);
    EXPECT_EQ(q.dialog.height(), q.dialog.layout()->totalHeightForWidth(500));
    EXPECT_LT(q.dialog.height(), 300);
    q.dialog.reject();
}

TEST(KorvilaDialog, StaysInsideTheScreenWhenItsContentsAreTaller)
{
    // Long contents scroll inside the dialog; the dialog itself keeps to the screen.
    Question q;
    auto* area = new QScrollArea(&q.dialog);
    auto* tall = new QWidget;
    tall->setMinimumSize(400, 3000);
    area->setWidget(tall);
    static_cast<QVBoxLayout*>(q.dialog.layout())->insertWidget(1, area);
    q.dialog.resize(500, 3000);
    q.dialog.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&q.dialog));
    const QRect available = q.dialog.screen()->availableGeometry();
    EXPECT_LE(q.dialog.height(), usableArea(available).height());
    EXPECT_TRUE(available.contains(q.dialog.frameGeometry()));
    q.dialog.reject();
}

TEST(KorvilaDialog, IsAWhiteSheetWithRoundedCorners)
{
    Question q;
    q.dialog.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&q.dialog));
    const QImage image = q.dialog.grab().toImage();
    // The corner pixel lies outside the 18 px radius; the middle of the top edge inside the sheet.
    EXPECT_EQ(qAlpha(image.pixel(1, 1)), 0);
    EXPECT_EQ(QColor(image.pixel(image.width() / 2, 4)), QColor(Qt::white));
    q.dialog.reject();
}

TEST(KorvilaDialog, EnterDoesTheDefaultActionEvenWhenCancelHasTheFocus)
{
    Question q;
    q.dialog.open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&q.dialog));
    q.cancel->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return q.cancel->hasFocus(); }));
    QTest::keyClick(q.cancel, Qt::Key_Return);
    EXPECT_EQ(q.dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(q.dialog.isVisible());
}

} // namespace
