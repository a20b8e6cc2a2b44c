// The focused window of a Wayland session named through the foreign-toplevel protocol, in a
// real wlroots compositor (run inside sway by tests/e2e/wayland_focused_window_e2e.sh; skipped
// where no compositor is there or it names no active window): one window keeps its number
// while it lives, another window of the same program gets a number of its own, a closed
// window's number is never given again, and two dictations in a row into one foot window are
// joined by a blank while one into another window is not.
#include "doubles/FakeKeyEventSource.h"

#include "input/text/DictationSeparator.h"
#include "platform/linux/session/QtMainQueue.h"
#include "platform/linux/wayland/ForeignToplevelFocusedWindow.h"
#include "platform/linux/wayland/WaylandSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <memory>

namespace {

template <class Done>
bool pumpUntil(Done done, int limitMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

class ForeignToplevelFocusedWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            GTEST_SKIP() << "no Wayland compositor (run by wayland_focused_window_e2e.sh inside sway)";
        if (QStandardPaths::findExecutable(QStringLiteral("foot")).isEmpty())
            GTEST_SKIP() << "foot is not installed";
        platform::installMainQueue(&queue);
        session = std::make_unique<platform::WaylandSession>();
        ASSERT_TRUE(session->isConnected());
        ASSERT_TRUE(pumpUntil([&] { return session->isReady(); }));
        if (!session->tellsActiveWindow())
            GTEST_SKIP() << "the compositor does not name its active window";
        window = std::make_unique<platform::ForeignToplevelFocusedWindow>(*session, [this] { return keysWatched; });
    }
    void TearDown() override
    {
        for (auto& terminal : terminals) {
            terminal->kill();
            terminal->waitForFinished(5000);
        }
        terminals.clear();
        window.reset();
        session.reset();
        platform::installMainQueue(nullptr);
    }
    // A new foot window running cat, with the focus (sway gives a new window the focus).
    QProcess* openTerminal(const QString& appId)
    {
        const std::optional<quint64> before = session->activeWindowId();
        auto terminal = std::make_unique<QProcess>();
        terminal->setStandardOutputFile(QProcess::nullDevice());
        terminal->setStandardErrorFile(QProcess::nullDevice());
        terminal->start(QStandardPaths::findExecutable(QStringLiteral("foot")),
                        {QStringLiteral("--app-id"), appId, QStringLiteral("cat")});
        EXPECT_TRUE(terminal->waitForStarted(10000));
        EXPECT_TRUE(pumpUntil([&] { return session->activeAppId() == appId && session->activeWindowId() != before; }))
            << "the new " << appId.toStdString() << " window did not get the focus";
        terminals.push_back(std::move(terminal));
        return terminals.back().get();
    }
    void focus(const QString& appId)
    {
        QProcess swaymsg;
        swaymsg.start(QStandardPaths::findExecutable(QStringLiteral("swaymsg")),
                      {QStringLiteral("[app_id=\"%1\"] focus").arg(appId)});
        ASSERT_TRUE(swaymsg.waitForFinished(10000));
        ASSERT_TRUE(pumpUntil([&] { return session->activeAppId() == appId; }))
            << appId.toStdString() << " did not get the focus";
    }

    platform::QtMainQueue queue;
    std::unique_ptr<platform::WaylandSession> session;
    std::unique_ptr<platform::ForeignToplevelFocusedWindow> window;
    std::vector<std::unique_ptr<QProcess>> terminals;
    bool keysWatched = true;
};

TEST_F(ForeignToplevelFocusedWindowTest, AWindowKeepsItsNumberAndNoOtherGetsIt)
{
    openTerminal(QStringLiteral("vantu-first"));
    const std::optional<quint64> first = window->focusedWindowId();
    ASSERT_TRUE(first);
    QProcess* second = openTerminal(QStringLiteral("vantu-second"));
    const std::optional<quint64> other = window->focusedWindowId();
    ASSERT_TRUE(other);
    EXPECT_NE(*other, *first);
    focus(QStringLiteral("vantu-first"));
    EXPECT_EQ(window->focusedWindowId(), first) << "the same window, focused again";

    // The same program's next window is another window.
    openTerminal(QStringLiteral("vantu-first"));
    const std::optional<quint64> sameProgram = window->focusedWindowId();
    ASSERT_TRUE(sameProgram);
    EXPECT_NE(*sameProgram, *first);

    // A closed window's number stays its own.
    second->kill();
    second->waitForFinished(5000);
    openTerminal(QStringLiteral("vantu-second"));
    const std::optional<quint64> reopened = window->focusedWindowId();
    ASSERT_TRUE(reopened);
    EXPECT_NE(*reopened, *other);
    EXPECT_NE(*reopened, *first);
    EXPECT_NE(*reopened, *sameProgram);
}

TEST_F(ForeignToplevelFocusedWindowTest, NoWindowIsNamedWhileTheUsersKeysGoUnseen)
{
    openTerminal(QStringLiteral("vantu-first"));
    ASSERT_TRUE(window->focusedWindowId());
    keysWatched = false;
    EXPECT_EQ(window->focusedWindowId(), std::nullopt);
}

TEST_F(ForeignToplevelFocusedWindowTest, TwoDictationsInARowIntoOneTerminalAreJoinedByABlank)
{
    FakeKeyEventSource keys;
    DictationSeparator separator(&keys);
    openTerminal(QStringLiteral("vantu-first"));
    EXPECT_EQ(separator.textToType(QStringLiteral("until Monday."), window->focusedWindowId()),
              QStringLiteral("until Monday."));
    EXPECT_EQ(separator.textToType(QStringLiteral("I don't know."), window->focusedWindowId()),
              QStringLiteral(" I don't know."));

    openTerminal(QStringLiteral("vantu-second"));
    EXPECT_EQ(separator.textToType(QStringLiteral("Elsewhere."), window->focusedWindowId()), QStringLiteral("Elsewhere."))
        << "another window: the caret there is not where the last dictation ended";
    focus(QStringLiteral("vantu-first"));
    EXPECT_EQ(separator.textToType(QStringLiteral("Back."), window->focusedWindowId()), QStringLiteral("Back."))
        << "the last dictation went elsewhere";
    keys.send(platform::KeyEventKind::keyDown, 0, 0);
    EXPECT_EQ(separator.textToType(QStringLiteral("Typed."), window->focusedWindowId()), QStringLiteral("Typed."))
        << "the user typed in between";
}

} // namespace
