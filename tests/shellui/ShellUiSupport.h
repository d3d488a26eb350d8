#pragma once
// Helpers of the shell's widget tests: clicking and typing by key, the dialogs a screen opened,
// a sign-in screen in a window over a controller with an in-memory gateway, and the application
// started against an account service.

#include "FakeGateway.h"
#include "platform/SecureStore.h"
#include "shell/AuthController.h"
#include "shell/AuthView.h"
#include "shell/KorvilaBootstrap.h"
#include "shell/ServerDialog.h"
#include "shell/SignOutDialog.h"
#include "support/GuiTest.h"
#include "ui/KorvilaWindow.h"
#include "ui/LuxuryButton.h"
#include "ui/Navigator.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <memory>
#include <vector>

namespace korvila::test {

inline void click(QObject* root, const QString& key)
{
    auto* button = find<QAbstractButton>(root, key);
    if (!button->isVisibleTo(button->window()) || !button->isEnabled()) {
        throw std::runtime_error("button \"" + key.toStdString() + "\" is hidden or disabled");
    }
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

// Replaces the text of a line or multi-line field with `text` typed key by key.
inline void type(QObject* root, const QString& key, const QString& text)
{
    auto* widget = find<QWidget>(root, key);
    widget->setFocus();
    if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        line->clear();
        QTest::keyClicks(line, text);
    } else if (auto* area = qobject_cast<QPlainTextEdit*>(widget)) {
        area->clear();
        // Line breaks as Enter presses, the rest as typed characters.
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i) {
            if (i > 0) {
                QTest::keyClick(area, Qt::Key_Return);
            }
            QTest::keyClicks(area, lines[i]);
        }
    } else {
        throw std::runtime_error("\"" + key.toStdString() + "\" is not a text field");
    }
}

inline QString textOf(QObject* root, const QString& key)
{
    auto* widget = find<QWidget>(root, key);
    if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        return line->text();
    }
    if (auto* area = qobject_cast<QPlainTextEdit*>(widget)) {
        return area->toPlainText();
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        return label->text();
    }
    throw std::runtime_error("\"" + key.toStdString() + "\" has no text");
}

// The validation text under a field ("" when none is shown).
inline QString fieldError(QObject* root, const QString& key)
{
    auto* label = find<QLabel>(root, key + QStringLiteral("-error"));
    return label->isVisibleTo(label->window()) ? label->text() : QString();
}

inline bool shown(QObject* root, const QString& key)
{
    auto* widget = root->findChild<QWidget*>(key);
    return widget && widget->isVisibleTo(widget->window());
}

// The dialog of type D that `root` opened, once it is shown; null when none showed in time.
template <typename D> D* openedDialog(QObject* root)
{
    D* dialog = nullptr;
    waitUntil([&] {
        dialog = root->findChild<D*>();
        return dialog && dialog->isVisible();
    });
    return dialog && dialog->isVisible() ? dialog : nullptr;
}

// Waits until the dialog of type D that `root` opened is gone; false when it stayed.
template <typename D> bool dialogClosed(QObject* root)
{
    return waitUntil([&] { return root->findChild<D*>() == nullptr; });
}

// The application as the program starts it, against the account service at `server`: `store` is
// the secure store of start-up and of the workspace, the support folder lies under `supportRoot`.
inline std::unique_ptr<KorvilaBootstrap> startApplication(const std::shared_ptr<SecureStore>& store,
                                                          const QString& server, const QString& supportRoot)
{
    StartupOptions startup;
    startup.store = store;
    startup.defaultServer = server;
    startup.supportDirectory = supportRoot + QStringLiteral("/Velkarion LPG/Korvila");
    AuthViewOptions view;
    view.workspace.store = store;
    return std::make_unique<KorvilaBootstrap>(std::move(startup), std::move(view));
}

// A sign-in screen in its own window over a controller with a FakeGateway.
struct AuthFixture
{
    std::shared_ptr<FakeGateway> gateway = std::make_shared<FakeGateway>();
    std::vector<QString> connected; // addresses given to the connect factory
    std::unique_ptr<AuthController> controller;
    std::unique_ptr<KorvilaWindow> window;
    AuthView* view = nullptr;

    explicit AuthFixture(AuthViewOptions options = {})
    {
        ensureApplication();
        AuthFactories factories;
        factories.connect = [this](QString address) -> QCoro::Task<AuthFactories::GatewayPtr> {
            connected.push_back(address);
            return connectTo(std::make_shared<FakeGateway>());
        };
        factories.readReviewFlag = [](QString, QString) { return noFlag(); };
        factories.writeReviewFlag = [](QString, QString, bool) { return nothing(); };
        controller = std::make_unique<AuthController>(gateway, QStringLiteral("https://korvila.example"),
                                                      std::move(factories));
        window = std::make_unique<KorvilaWindow>();
        view = new AuthView(controller.get(), std::move(options));
        window->navigator()->push(view);
        showAt(window.get(), QSize(900, 800));
    }
    ~AuthFixture()
    {
        window.reset();
        controller->dispose();
    }

    void go(AuthStage stage)
    {
        controller->navigate(stage);
        QApplication::processEvents();
    }
    bool idle()
    {
        return waitUntil([this] { return !controller->busy(); });
    }

private:
    static QCoro::Task<AuthFactories::GatewayPtr> connectTo(AuthFactories::GatewayPtr gateway)
    {
        co_return gateway;
    }
    static QCoro::Task<std::optional<bool>> noFlag() { co_return std::nullopt; }
    static QCoro::Task<> nothing() { co_return; }
};

} // namespace korvila::test
