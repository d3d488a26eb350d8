// Writes sample outputs for the external checks and the pictures script:
//   logbook-samples <dir>
// gives <dir>/logbook-1page.pdf (15 lines), logbook-2pages.pdf (quota 20, 3 units of them
// named), logbook-20pages.pdf (300 lines), logbook-stock.pdf (the 1-page logbook of a base that
// keeps the cylinder journal: 17 full before the receipt of 12), orders.csv and export.json.

#include "LogbookFixtures.h"
#include "domain/Nik.h"
#include "logbook/LogbookExport.h"
#include "logbook/LogbookPdf.h"

#include <QDir>
#include <QFile>
#include <cstdio>

using namespace korvila;
using namespace korvila::test;

namespace {

bool write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

QByteArray pdf(const LogbookDocument& document)
{
    return LogbookPdf::build(document, LogbookPdf::boldFontAsset(), LogbookPdf::regularFontAsset());
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: logbook-samples <dir>\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(dir.path());
    const PrintIdentity identity("Pangkalan Sumber Rejeki", "REG-0042/2026",
                                 "Jl. Melati No. 12, RT 03/RW 05, Kelurahan Sukamaju",
                                 "PT Agen Gas Nusantara");
    const Day date = day(2026, 1, 5);

    // Two pages: quota 20 with three named units (picked up and paid without deposit; deposited
    // but unpaid; waiting without NIK).
    std::vector<UnitSpec> few = {
        {.id = "a",
         .name = "  Siti Aminah ",
         .nik = "3201234567890123",
         .orderedAt = at(date, 1),
         .paid = true,
         .pickedUp = true},
        {.id = "b",
         .name = "Budi Santoso",
         .nik = "3174000011112222",
         .orderedAt = at(date, 2),
         .deposited = true},
        {.id = "c",
         .name = "Nyoman Wirawan Putra Adiatmaja Kusumanegara Sastrodiharjo",
         .orderedAt = at(date, 3)},
    };
    const LedgerPtr small = makeLedger({{"s1", date, 20}}, few);
    const LedgerPtr one = makeLedger({{"s1", date, 15}}, sampleUnits(15, date));
    const LedgerPtr big = makeLedger({{"s1", date, 300}}, sampleUnits(300, date));

    bool ok = write(dir.filePath("logbook-2pages.pdf"),
                    pdf(LogbookDocument(identity, small, small->schedules()[0])));
    ok = ok &&
         write(dir.filePath("logbook-1page.pdf"), pdf(LogbookDocument(identity, one, one->schedules()[0])));
    ok = ok &&
         write(dir.filePath("logbook-20pages.pdf"), pdf(LogbookDocument(identity, big, big->schedules()[0])));
    const LedgerPtr stock = withJournal(one, stockJournal(date, 12));
    ok = ok && write(dir.filePath("logbook-stock.pdf"),
                     pdf(LogbookDocument(identity, stock, stock->schedules()[0])));

    // The CSV of a ledger with a formula-like name, a quote, an empty NIK and a cancelled unit.
    std::vector<UnitSpec> csvUnits = {
        {.id = "u1", .name = "=HYPERLINK(\"x\")", .nik = "3201234567890123", .orderedAt = at(date, 1)},
        {.id = "u2", .name = "Ani \"Kecil\"", .orderedAt = at(date, 2), .paid = true, .pickedUp = true},
        {.id = "u3", .name = "Cahya", .nik = "3174000011112222", .orderedAt = at(date, 3), .cancelled = true},
    };
    const LedgerPtr csvLedger = makeLedger({{"s1", date, 10}}, csvUnits);
    const std::string csv = exportOrdersCsv(*csvLedger);
    const std::string json = exportLedgerJson(*csvLedger);
    ok = ok && write(dir.filePath("orders.csv"), QByteArray(csv.data(), static_cast<qsizetype>(csv.size())));
    ok = ok &&
         write(dir.filePath("export.json"), QByteArray(json.data(), static_cast<qsizetype>(json.size())));
    return ok ? 0 : 1;
}
