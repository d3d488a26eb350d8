// The device key store across processes, with the platform's real protection (run inside
// scripts/with-keyring.sh). Each case starts keystore_helper processes.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString business = "0f8fad5b-d9cb-469f-a165-70867728950e";
const QString server = "https://akun.korvila.example";
const QString keyA = QString(64, 'a');
const QString keyB = QString("b1").repeated(32);

struct HelperRun
{
    QString out;
    QProcess::ExitStatus status;
};

QProcess* start(const QStringList& args)
{
    auto* p = new QProcess;
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(QString::fromUtf8(KEYSTORE_HELPER), args);
    return p;
}

HelperRun finish(QProcess* p)
{
    EXPECT_TRUE(p->waitForFinished(60000));
    HelperRun r{QString::fromUtf8(p->readAllStandardOutput()).trimmed(), p->exitStatus()};
    delete p;
    return r;
}

QStringList installArgs(const QString& support, const QString& key, bool repair)
{
    return {"install", support, server, business, key, repair ? "1" : "0"};
}

QString readKey(const QString& support)
{
    return finish(start({"read", support, server, business})).out;
}

QStringList files(const QString& support, const QString& pattern)
{
    return QDir(support + "/device-keys-v1").entryList({pattern}, QDir::Files);
}

} // namespace

TEST(DeviceKeyStoreProcesses, ConcurrentInstallsEndWithOneValidKeyFile)
{
    for (int round = 0; round < 4; ++round) {
        QTemporaryDir tmp;
        const QString support = tmp.path() + "/Velkarion LPG/Korvila";
        // One plain install and one repair start together; whichever order the lock gives them,
        // the repair wins and the plain one either went first or found a conflict.
        QProcess* a = start(installArgs(support, keyA, false));
        QProcess* b = start(installArgs(support, keyB, true));
        const HelperRun ra = finish(a), rb = finish(b);
        EXPECT_EQ(rb.out, "OK") << "round " << round;
        EXPECT_TRUE(ra.out == "OK" || ra.out == "DEVICE_KEY_CONFLICT") << ra.out.toStdString();
        EXPECT_EQ(readKey(support), keyB) << "round " << round;
        EXPECT_EQ(files(support, "*.dpapi").size(), 1);
        EXPECT_TRUE(files(support, "*.new").isEmpty());
        EXPECT_EQ(files(support, "*.replaced").size(), ra.out == "OK" ? 1 : 0);

        // Two plain installs of different keys: exactly one wins, the other conflicts.
        QTemporaryDir tmp2;
        const QString support2 = tmp2.path() + "/Velkarion LPG/Korvila";
        QProcess* c = start(installArgs(support2, keyA, false));
        QProcess* d = start(installArgs(support2, keyB, false));
        const HelperRun rc = finish(c), rd = finish(d);
        const QStringList outcomes{rc.out, rd.out};
        EXPECT_EQ(outcomes.count("OK"), 1) << outcomes.join(",").toStdString();
        EXPECT_EQ(outcomes.count("DEVICE_KEY_CONFLICT"), 1) << outcomes.join(",").toStdString();
        EXPECT_EQ(readKey(support2), rc.out == "OK" ? keyA : keyB);
    }
}

TEST(DeviceKeyStoreProcesses, ProcessKilledAfterWritingNewFileLeavesOldKeyReadable)
{
    QTemporaryDir tmp;
    const QString support = tmp.path() + "/Velkarion LPG/Korvila";
    ASSERT_EQ(finish(start(installArgs(support, keyA, false))).out, "OK");
    QStringList killed = installArgs(support, keyB, true);
    killed << "kill-after-new";
    const HelperRun k = finish(start(killed));
    EXPECT_EQ(k.status, QProcess::CrashExit);
    EXPECT_EQ(files(support, "*.new").size(), 1); // it did get that far
    EXPECT_EQ(readKey(support), keyA);
    // The next install is not disturbed by the leftover.
    EXPECT_EQ(finish(start(installArgs(support, keyB, true))).out, "OK");
    EXPECT_EQ(readKey(support), keyB);
}
