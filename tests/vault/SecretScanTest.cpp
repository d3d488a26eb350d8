// Runs secret_scan_helper, which handles a marker key or document the way the program does, drops
// it and scans its own memory: no copy of the key (raw or as text) or of the document's content
// may remain, and the protection key of the data protector must not outlive an operation.
#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace {

std::map<std::string, long long> runHelper(const QString& mode)
{
    QProcess helper;
    helper.start(QStringLiteral(SECRET_SCAN_HELPER), {mode});
    EXPECT_TRUE(helper.waitForFinished(60000));
    EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
    std::map<std::string, long long> counts;
    for (const QByteArray& line : helper.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() == 2) {
            counts[parts[0].toStdString()] = parts[1].toLongLong();
        }
    }
    return counts;
}

} // namespace

TEST(SecretMemory, NoCopyOutlivesItsUse)
{
    const struct
    {
        const char* mode;
        std::size_t forms;
    } cases[] = {{"keyrecord", 3}, {"keystore", 4}, {"document", 4}, {"compressedDocument", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        std::map<std::string, long long> counts = runHelper(c.mode);
        // The scan found the key while it was held, and it read a real amount of memory.
        EXPECT_GE(counts["control"], 1);
        EXPECT_GT(counts["scanned"], 100000);
        counts.erase("control");
        counts.erase("scanned");
        EXPECT_EQ(counts.size(), c.forms);
        for (const auto& [form, copies] : counts) {
            EXPECT_EQ(copies, 0) << form;
        }
    }
}
