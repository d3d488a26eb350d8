/*
 * Provides the fixture for the print and export page tests. It holds the shared date, server and
 * business constants, and PageTest, whose open builds a LogbookSource over a ledger and shows a
 * LogbookPage wired to an in-memory store and a NativeLogbookOutput over the fakes. Each open
 * replaces `source`, so a test can close the session of the page it opened last or swap its
 * ledger. The helpers control and click find widgets by object name; click requires the button to
 * be enabled and waits until the page is no longer busy.
 */
#pragma once
// The print and export page over a small ledger, with an in-memory store, a fake save dialog and
// a fake printer: the page tests' fixture, also used by the program that takes its pictures.

#include "LogbookFixtures.h"
#include "logbook/LogbookOutput.h"
#include "logbook/LogbookPage.h"
#include "logbook/LogbookSource.h"
#include "testing/FakeFileSaveDialog.h"
#include "testing/FakePrintService.h"
#include "testing/MemorySecureStore.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QPdfDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace korvila::test {

// The date of schedule "old" and the order day of every unit in ledger().
inline const Day date = day(2026, 1, 5);
inline const QString server = QStringLiteral("https://korvila.example");
inline const QString business = QStringLiteral("biz-1");

// The text of every page of a PDF, without white space.
inline QString pdfText(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument pdf;
    pdf.load(&buffer);
    QString text;
    for (int i = 0; i < pdf.pageCount(); ++i)
        text += pdf.getAllText(i).text();
    return text.remove(QRegularExpression(QStringLiteral("\\s")));
}

class PageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureApplication();
        ASSERT_TRUE(dir.isValid());
    }

    // The schedules are given out of date order (5th, 19th, 12th) so the page has to sort them.
    // Two units are on "new", one is on "old" and none is on "mid". Without schedules, the ledger
    // is empty.
    LedgerPtr ledger(bool withSchedules = true)
    {
        if (!withSchedules)
            return makeLedger({}, {});
        return makeLedger({{"old", date, 10}, {"new", day(2026, 1, 19), 20}, {"mid", day(2026, 1, 12), 15}},
                          {{.id = "u1",
                            .name = "Siti",
                            .nik = "3201234567890123",
                            .schedule = "new",
                            .orderedAt = at(date, 1)},
                           {.id = "u2", .name = "Budi", .schedule = "new", .orderedAt = at(date, 2)},
                           {.id = "u3", .name = "Ani", .schedule = "old", .orderedAt = at(date, 3)}});
    }

    // showAt is called first and then the page is awaited until it stops loading, so the identity
    // fields are filled before the test reads them. The wait uses EXPECT, so a timeout is reported
    // but the page is still returned.
    std::unique_ptr<LogbookPage> open(LedgerPtr l, Clock now = {},
                                      std::shared_ptr<LedgerArchives> archives = {})
    {
        source = std::make_shared<LogbookSource>(
            LogbookSource::Account{server, business, QStringLiteral("Usaha Maju")}, std::move(l),
            std::move(archives));
        auto page = std::make_unique<LogbookPage>(source, store, output, nullptr, std::move(now));
        showAt(page.get(), QSize(1000, 900));
        EXPECT_TRUE(waitUntil([&] { return !page->isLoading(); }));
        return page;
    }

    template <typename T = QWidget> T* control(LogbookPage& page, const char* key)
    {
        return find<T>(&page, QString::fromLatin1(key));
    }

    // A failed ASSERT here only leaves this helper, so the calling test keeps running after the
    // failure is recorded.
    void click(LogbookPage& page, const char* key)
    {
        auto* button = control<QAbstractButton>(page, key);
        ASSERT_TRUE(button->isEnabled()) << key;
        button->click();
        ASSERT_TRUE(waitUntil([&] { return !page.isBusy(); })) << key;
    }

    QTemporaryDir dir;
    // One store serves every page opened in a test, so a page opened later sees what an earlier
    // one saved.
    std::shared_ptr<MemorySecureStore> store = std::make_shared<MemorySecureStore>();
    std::shared_ptr<FakeFileSaveDialog> dialog = std::make_shared<FakeFileSaveDialog>();
    std::shared_ptr<FakePrintService> printer = std::make_shared<FakePrintService>();
    std::shared_ptr<NativeLogbookOutput> output = std::make_shared<NativeLogbookOutput>(dialog, printer);
    std::shared_ptr<LogbookSource> source;
};

} // namespace korvila::test
