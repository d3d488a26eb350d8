#pragma once
// The order dialogs over the page fixture's business and session (in memory, or on the real
// account service for fixtures made WithService), plus a shown host widget the dialogs open over and helpers
// to drive them as a user would.

#include "WorkspaceTestSupport.h"
#include "workspace/WorkspaceMessages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace korvila::test {

class OrdersTest : public WorkspaceTest
{
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        host_ = new QWidget;
        showAt(host_, QSize(900, 700));
    }
    void TearDown() override
    {
        delete host_.data();
        QApplication::processEvents();
        WorkspaceTest::TearDown();
    }

    // Stores the scenario's ledger on the service and loads it into the session.
    void seed(const Scenario& scenario)
    {
        store(scenario);
        ASSERT_TRUE(runTask(session_->refresh())) << session_->errorCode().value_or("");
    }

    // Shows a dialog (as the flows do) and makes it the active window, so keys reach it.
    void present(QDialog* dialog)
    {
        dialog->open();
        QApplication::setActiveWindow(dialog);
        (void)QTest::qWaitForWindowActive(dialog, 2000);
        QApplication::processEvents();
    }

    // Clicks the button with `key` under `root` and waits until the session is idle again.
    void clickAndSettle(QWidget* root, const QString& key)
    {
        QTest::mouseClick(test::find<QAbstractButton>(root, key), Qt::LeftButton);
        waitUntil([this] { return !session_->busy(); }, seconds(10));
        QApplication::processEvents();
    }

    static QString message(std::string_view code) { return orderMessage(code); }
    QPointer<QWidget> host_;
};

} // namespace korvila::test
