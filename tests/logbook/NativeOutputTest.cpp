// The real file-save dialog and print service, answered through their Qt dialogs as a user
// would: a chosen file name, and the print-to-PDF printer.

#include "LogbookFixtures.h"
#include "logbook/LogbookPdf.h"
#include "platform/FileSaveDialog.h"
#include "platform/PrintService.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPrintDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace korvila;
using namespace korvila::test;

namespace {

// Runs `answer` on the modal dialog of type T once it is shown.
template <typename T> void whenShown(std::function<void(T*)> answer)
{
    auto* timer = new QTimer();
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            answer(dialog);
        }
    });
    timer->start();
}

TEST(NativeOutput, fileDialogGivesTheChosenPathWithItsExtensionOrNothing)
{
    ensureApplication();
    QTemporaryDir dir;
    NativeFileSaveDialog dialog;
    whenShown<QFileDialog>([&](QFileDialog* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Simpan ekspor Korvila"));
        EXPECT_EQ(d->nameFilters(), QStringList{QStringLiteral("CSV (*.csv)")});
        // Typed into the name field as a user would (selectFile applies its name later, once the
        // folder is read, which can lose the race against accept).
        auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(dir.filePath(QStringLiteral("pesanan")));
        QMetaObject::invokeMethod(d, "accept"); // protected in QFileDialog, a slot of QDialog
    });
    EXPECT_EQ(runTask(dialog.chooseSavePath(QStringLiteral("Simpan ekspor Korvila"),
                                            QStringLiteral("Korvila-Pesanan.csv"), QStringLiteral("csv"))),
              dir.filePath(QStringLiteral("pesanan.csv")));

    whenShown<QFileDialog>([](QFileDialog* d) { d->reject(); });
    EXPECT_EQ(runTask(dialog.chooseSavePath(QStringLiteral("Simpan ekspor Korvila"), QStringLiteral("a.json"),
                                            QStringLiteral("json"))),
              std::nullopt);
}

TEST(NativeOutput, fileDialogOpensInTheDocumentsFolderNeverTheProgramsFolder)
{
    ensureApplication();
    // A home of our own: first without a documents folder, then with one.
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    qunsetenv("XDG_CONFIG_HOME");
    NativeFileSaveDialog dialog;
    for (const bool withDocuments : {false, true}) {
        if (withDocuments) {
            ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("Documents")));
        }
        QString openedIn;
        whenShown<QFileDialog>([&](QFileDialog* d) {
            openedIn = d->directory().absolutePath();
            d->reject();
        });
        runTask(dialog.chooseSavePath(QStringLiteral("Simpan ekspor Korvila"), QStringLiteral("a.csv"),
                                      QStringLiteral("csv")));
        EXPECT_EQ(openedIn,
                  withDocuments ? QDir(home.path()).filePath(QStringLiteral("Documents")) : home.path());
        EXPECT_NE(openedIn, QDir::currentPath());
    }
    qputenv("HOME", oldHome);
    if (!oldConfig.isNull())
        qputenv("XDG_CONFIG_HOME", oldConfig);
}

TEST(NativeOutput, pdfPrinterReceivesTheVeryBytes)
{
    ensureApplication();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("printed.pdf"));
    const Day date = day(2026, 1, 5);
    const LedgerPtr ledger = makeLedger({{"s1", date, 20}}, sampleUnits(3, date));
    const QByteArray pdf = LogbookPdf::build(LogbookDocument(PrintIdentity(), ledger, ledger->schedules()[0]),
                                             LogbookPdf::boldFontAsset(), LogbookPdf::regularFontAsset());
    NativePrintService service;
    whenShown<QPrintDialog>([&](QPrintDialog* d) {
        // Qt's own dialog: its output file field decides where the PDF printer writes.
        auto* file = d->findChild<QLineEdit*>(QStringLiteral("filename"));
        ASSERT_NE(file, nullptr);
        file->setText(path);
        d->accept();
    });
    int asked = 0;
    EXPECT_TRUE(runTask(service.printPdf(QStringLiteral("Logbook Korvila"), [&] {
        ++asked;
        return pdf;
    })));
    EXPECT_EQ(asked, 1);
    QFile printed(path);
    ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
    EXPECT_EQ(printed.readAll(), pdf);

    whenShown<QPrintDialog>([](QPrintDialog* d) { d->reject(); });
    EXPECT_FALSE(runTask(service.printPdf(QStringLiteral("Logbook Korvila"), [&] {
        ++asked;
        return pdf;
    })));
    EXPECT_EQ(asked, 1); // a cancelled dialog never asks for the document
}

} // namespace
