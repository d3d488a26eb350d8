/*
 * Tests the PDF that LogbookPdf::build makes from a LogbookDocument by reading it back three ways:
 * through QPdfDocument, by searching its raw bytes, and through the pdftotext tool where it is
 * installed. Each test calls ensureApplication first, builds a ledger with makeLedger, and wraps
 * one of its schedules in a LogbookDocument. Page texts lose all white space, so has() strips
 * blanks from the needle before searching. The checks cover which header, footer and summary parts
 * land on which page, embedded fonts with no images, absent document information, repeatable
 * output, stock figures, stored NIKs and the failure on an unreadable font.
 */
#include "logbook/LogbookPdf.h"

#include "LogbookFixtures.h"
#include "logbook/LogbookFailure.h"

#include <QBuffer>
#include <QFile>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace korvila;
using namespace korvila::test;

namespace {

// Every schedule and sample unit here falls on this day, which prints as "5/1/2026" in the page
// text and as "2026-01-05" in the file name.
const Day date = day(2026, 1, 5);

// Builds with the bold and regular font assets that LogbookPdf itself supplies.
QByteArray buildPdf(const LogbookDocument& doc)
{
    return LogbookPdf::build(doc, LogbookPdf::boldFontAsset(), LogbookPdf::regularFontAsset());
}

// The text of every page as the PDF library reads it back, without spaces (its word splitting
// of tightly set text varies).
QStringList pageTexts(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument pdf;
    pdf.load(&buffer);
    EXPECT_EQ(pdf.status(), QPdfDocument::Status::Ready);
    QStringList pages;
    for (int i = 0; i < pdf.pageCount(); ++i)
        pages << pdf.getAllText(i).text().remove(QRegularExpression(QStringLiteral("\\s")));
    return pages;
}

// The page text holds no white space, so the needle loses its blanks too: "Halaman 1 / 2" is
// searched as "Halaman1/2".
bool has(const QString& text, const QString& needle)
{
    return text.contains(QString(needle).remove(QLatin1Char(' ')));
}

// One row of the parameterised test: the schedule quota, the number of sample units, and the page
// count expected from them.
struct PdfCase
{
    std::int64_t quota;
    int units;
    int pages;
};

class LogbookPdfPages : public ::testing::TestWithParam<PdfCase>
{
};

// Every page must carry the title, its "Halaman i / n" footer and the date. "Nama Agen Penyuplai",
// the address and "Paraf Supir" appear on the first page only, and the short "Nama Agen" line on
// later pages only. The sales total and "Tabung Bocor" appear on the last page only.
TEST_P(LogbookPdfPages, fullHeaderFirstSummaryLastFootersEverywhere)
{
    ensureApplication();
    const PdfCase& c = GetParam();
    // One schedule "s1" on the date with the case's quota, plus c.units sample units ordered that
    // day.
    const LedgerPtr ledger = makeLedger({{"s1", date, c.quota}}, sampleUnits(c.units, date));
    const LogbookDocument doc(PrintIdentity("Pangkalan Maju", "REG-7", "Jl. Kenari 3", "PT Agen"), ledger,
                              ledger->schedules()[0]);
    const QStringList pages = pageTexts(buildPdf(doc));
    ASSERT_EQ(pages.size(), c.pages);
    for (int i = 0; i < c.pages; ++i) {
        const QString& text = pages[i];
        SCOPED_TRACE(i);
        EXPECT_TRUE(has(text, QStringLiteral("LOGBOOK PENYALURAN PANGKALAN LPG 3 KG")));
        EXPECT_TRUE(has(text, QStringLiteral("Halaman %1 / %2").arg(i + 1).arg(c.pages)));
        EXPECT_EQ(has(text, QStringLiteral("Nama Agen Penyuplai")), i == 0);
        EXPECT_EQ(has(text, QStringLiteral("Jl. Kenari 3")), i == 0);
        EXPECT_EQ(has(text, QStringLiteral("Paraf Supir")), i == 0);
        EXPECT_EQ(has(text, QStringLiteral("Nama Agen : PT Agen")), i > 0);
        EXPECT_TRUE(has(text, QStringLiteral("Tanggal : 5/1/2026")));
        EXPECT_EQ(has(text, QStringLiteral("TOTAL PENJUALAN %1 Tbg").arg(c.units)), i == c.pages - 1);
        EXPECT_EQ(has(text, QStringLiteral("Tabung Bocor")), i == c.pages - 1);
    }
    // The first two sample rows, each with its number, name, grouped NIK and its deposit and
    // payment states, must show in that order on page one; with no units there is no row to check.
    if (c.units > 0) {
        EXPECT_TRUE(
            has(pages[0], QStringLiteral("1 PEMBELI 1 320110 000000 0000 Titip Tabung Sudah Bayar 1")));
        EXPECT_TRUE(
            has(pages[0], QStringLiteral("2 PEMBELI 2 320110 000000 0001 Belum Titip Sudah Bayar 1")));
    }
}

// The page count follows the quota, not the units: quota 16 with only 3 units still takes two
// pages. Quota 15 with 15 units fits one page, quota 30 takes two, and quota 1 with no units gives
// one.
INSTANTIATE_TEST_SUITE_P(Cases, LogbookPdfPages,
                         ::testing::Values(PdfCase{1, 0, 1}, PdfCase{15, 15, 1}, PdfCase{16, 3, 2},
                                           PdfCase{30, 30, 2}));

TEST(LogbookPdf, symbolsAreVectorsAndFontsAreEmbedded)
{
    ensureApplication();
    const LedgerPtr ledger = makeLedger({{"s1", date, 15}}, sampleUnits(15, date));
    const QByteArray bytes = buildPdf(LogbookDocument(PrintIdentity(), ledger, ledger->schedules()[0]));
    // No image object means the symbols are drawn as vectors; /FontFile2 is the PDF entry for an
    // embedded TrueType font file, and both font names must be present.
    EXPECT_FALSE(bytes.contains("/Subtype /Image"));
    EXPECT_TRUE(bytes.contains("/FontFile2"));
    EXPECT_TRUE(bytes.contains("PlusJakartaSans-Medium"));
    EXPECT_TRUE(bytes.contains("PlusJakartaSans-SemiBold"));
    // The file name carries the schedule's date in year-month-day order.
    EXPECT_EQ(LogbookPdf::fileName(*ledger->schedules()[0]),
              QStringLiteral("Korvila-Logbook-2026-01-05.pdf"));
}

TEST(LogbookPdf, carriesNoDocumentInformationAndIsTheSameEveryTime)
{
    ensureApplication();
    const LedgerPtr ledger = makeLedger({{"s1", date, 15}}, sampleUnits(3, date));
    const LogbookDocument doc(PrintIdentity("Pangkalan Maju", "REG-7", "Jl. Kenari 3", "PT Agen"), ledger,
                              ledger->schedules()[0]);
    const QByteArray bytes = buildPdf(doc);
    // Each key is an entry of the document information dictionary or a metadata stream, and none
    // may appear anywhere in the bytes.
    for (const char* key :
         {"/Producer", "/Creator", "/CreationDate", "/ModDate", "/Title", "/Info", "/Metadata"})
        EXPECT_FALSE(bytes.contains(key)) << key;
    EXPECT_EQ(pageTexts(bytes).size(), 1); // still a readable PDF
    // The creation date was the only part that changed between two builds.
    QThread::sleep(1);
    EXPECT_EQ(buildPdf(doc), bytes);
}

TEST(LogbookPdf, showsAStoredNikThatIsNotSixteenDigitsAsStored)
{
    ensureApplication();
    // Two NIKs that are not sixteen digits long: the build must not throw, and each NIK prints
    // exactly as stored after its name.
    const LedgerPtr ledger =
        makeLedger({{"s1", date, 3}}, {{.id = "u1", .name = "SITI", .nik = "12345"},
                                       {.id = "u2", .name = "BUDI", .nik = "NIK-LAMA-7"}});
    QStringList pages;
    ASSERT_NO_THROW(
        pages = pageTexts(buildPdf(LogbookDocument(PrintIdentity(), ledger, ledger->schedules()[0]))));
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(has(pages[0], QStringLiteral("SITI 12345")));
    EXPECT_TRUE(has(pages[0], QStringLiteral("BUDI NIK-LAMA-7")));
}

// The first page as pdftotext lays it out, white space runs shortened to one blank.
QString pdftotextOf(const QByteArray& bytes)
{
    // The folder and the file written into it are removed when dir leaves scope, which happens
    // after pdftotext has finished.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("logbook.pdf"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    QProcess run;
    // Asks for page 1 only (-f 1 -l 1) in layout mode and writes to standard output ("-").
    run.start(QStringLiteral("pdftotext"),
              {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
               QStringLiteral("-layout"), path, QStringLiteral("-")});
    // Waits up to 30 seconds for the tool to finish.
    EXPECT_TRUE(run.waitForFinished(30000));
    EXPECT_EQ(run.exitCode(), 0);
    // simplified turns the layout's runs of spaces and line breaks into single blanks, so "Stok
    // Awal :     17 Tbg" compares as "Stok Awal : 17 Tbg".
    return QString::fromUtf8(run.readAllStandardOutput()).simplified();
}

TEST(LogbookPdf, printsTheStockFiguresOfTheJournalAndLeavesThemBlankWithout)
{
    // Skipped rather than failed where the tool is missing.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    ensureApplication();
    const LedgerPtr plain =
        makeLedger({{"s1", date, 10}, {"s2", day(2026, 1, 12), 10}}, sampleUnits(3, date));
    // kept is plain with a journal from stockJournal(date, 8) added; its first schedule must print
    // a stock of 17 and a receipt of 8.
    const LedgerPtr kept = withJournal(plain, stockJournal(date, 8));
    const auto text = [](const LedgerPtr& ledger, std::size_t schedule) {
        return pdftotextOf(buildPdf(LogbookDocument(PrintIdentity(), ledger, ledger->schedules()[schedule])));
    };
    const QString received = text(kept, 0);
    EXPECT_TRUE(received.contains(QStringLiteral("Stok Awal : 17 Tbg"))) << received.toStdString();
    EXPECT_TRUE(received.contains(QStringLiteral("Penerimaan : 8 Tbg"))) << received.toStdString();
    // Two cases print the labels with no number before "Tbg": the ledger without a journal, and
    // the journal ledger's second schedule on 12 January.
    for (const QString& blank : {text(plain, 0), text(kept, 1)}) {
        EXPECT_TRUE(blank.contains(QStringLiteral("Stok Awal : Tbg"))) << blank.toStdString();
        EXPECT_TRUE(blank.contains(QStringLiteral("Penerimaan : Tbg"))) << blank.toStdString();
    }
}

TEST(LogbookPdf, unreadableFontFailsTheBuild)
{
    ensureApplication();
    // The ledger has no units, since the font failure does not depend on any rows.
    const LedgerPtr ledger = makeLedger({{"s1", date, 1}}, {});
    const LogbookDocument doc(PrintIdentity(), ledger, ledger->schedules()[0]);
    // Both an empty array and bytes that are not a font, given as the bold font, must throw
    // LogbookFailure with code FONT_UNAVAILABLE instead of returning a PDF.
    for (const QByteArray& bad : {QByteArray(), QByteArray("not a font")}) {
        try {
            LogbookPdf::build(doc, bad, LogbookPdf::regularFontAsset());
            ADD_FAILURE() << "built with a bad font";
        } catch (const LogbookFailure& e) {
            EXPECT_EQ(e.code(), "FONT_UNAVAILABLE");
        }
    }
}

} // namespace
