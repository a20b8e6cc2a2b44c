// The floating widget's window states under a real window manager (openbox on the test desktop's
// X server): each show asks the window manager once, never per frame or per check, and the
// window manager then holds the states it supports. Another X connection listens on the root
// window for the requests, as a window manager does.
#include "app/AppSettingsSessionPreferences.h"
#include "app/OverlayPanelController.h"
#include "app/OverlayPanelPresenter.h"
#include "app/SessionDoubles.h"
#include "doubles/InMemoryUserDefaults.h"
#include "support/DesktopTools.h"
#include "platform/linux/session/QtMainQueue.h"
#include "platform/linux/x11/X11DesktopWindowSystem.h"
#include "settings/AppSettings.h"
#include "settings/AutoCloseDelay.h"
#include "ui/widget/WidgetPanelHost.h"
#include "ui/widget/WidgetPanelWindow.h"

#include <QGuiApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
// Xlib's macros clash with names in GoogleTest's and Qt's headers used below.
#undef None
#undef Bool

namespace {

using Keys = AppSettings::Keys;
using namespace desktoptest;

// Counts the _NET_WM_STATE and _NET_WM_DESKTOP requests sent to the root window.
class RootRequestCounter {
public:
    RootRequestCounter() : display_(XOpenDisplay(nullptr))
    {
        if (!display_)
            return;
        state_ = XInternAtom(display_, "_NET_WM_STATE", False);
        desktop_ = XInternAtom(display_, "_NET_WM_DESKTOP", False);
        XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
        XSync(display_, False);
    }
    ~RootRequestCounter()
    {
        if (display_)
            XCloseDisplay(display_);
    }
    bool isOpen() const { return display_ != nullptr; }
    // Reads what has arrived so far.
    void read()
    {
        XSync(display_, False);
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type != ClientMessage)
                continue;
            if (event.xclient.message_type == state_)
                ++stateRequests;
            else if (event.xclient.message_type == desktop_)
                ++desktopRequests;
        }
    }
    int stateRequests = 0;
    int desktopRequests = 0;

private:
    Display* display_;
    Atom state_ = 0;
    Atom desktop_ = 0;
};

class OverlayWindowStates : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "needs the test desktop's X server";
        if (runTool("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).value_or("").contains("window id"))
            GTEST_SKIP() << "another window manager runs on this X server";
        windowManager.start("openbox", {"--sm-disable"});
        ASSERT_TRUE(waitFor([] {
            return runTool("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).value_or("").contains("window id");
        })) << "openbox did not start";
        previousQueue = platform::ServiceSlot<platform::MainQueue>::tryGet();
        platform::installMainQueue(&queue);
        previousWindows = platform::desktopWindowSystem();
        windows = std::make_unique<platform::X11DesktopWindowSystem>();
        platform::installDesktopWindowSystem(windows.get());
        defaults.setObject(Keys::soundEnabled, false);
        defaults.setObject(Keys::autoPasteEnabled, false);
        defaults.setObject(Keys::autoCloseDelay, AutoCloseDelay(AutoCloseDelay::off).rawValue());
        auto voice = std::make_unique<FakeVoiceCapture>(log);
        capture = voice.get();
        controller = std::make_unique<OverlayPanelController>(std::move(voice), services.make(),
                                                              std::make_shared<AppSettingsSessionPreferences>());
        presenter = std::make_unique<OverlayPanelPresenter>(*controller, std::make_shared<AppSettingsSessionPreferences>(),
                                                            liveOverlayPanelHost());
        ASSERT_TRUE(counter.isOpen());
    }
    void TearDown() override
    {
        presenter.reset();
        controller.reset();
        if (windows)
            platform::installDesktopWindowSystem(previousWindows);
        if (previousQueue || windows)
            platform::installMainQueue(previousQueue);
        // Ended by SIGTERM, the window manager takes its properties off the root window.
        if (windowManager.state() != QProcess::NotRunning) {
            windowManager.terminate();
            if (!windowManager.waitForFinished(10000))
                windowManager.kill();
        }
    }

    // The real event loop for `ms` while the listening view animates with a changing level.
    void listenFor(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        int frame = 0;
        waitFor(
            [&] {
                capture->setLevel((++frame % 10) / 10.0);
                return clock.elapsed() > ms;
            },
            ms + 10000);
    }

    QStringList heldStates() const
    {
        const WidgetPanelWindow* window = static_cast<WidgetPanelWindow*>(presenter->panel());
        const QString id = QString::number(window->winId());
        return QString::fromUtf8(runTool("xprop", {"-id", id, "_NET_WM_STATE"}).value_or("")).split(u',');
    }

    platform::QtMainQueue queue;
    platform::MainQueue* previousQueue = nullptr;
    platform::DesktopWindowSystem* previousWindows = nullptr;
    std::unique_ptr<platform::X11DesktopWindowSystem> windows;
    InMemoryUserDefaults defaults;
    SessionEventLog log;
    FakeSessionServices services{log};
    FakeVoiceCapture* capture = nullptr;
    std::unique_ptr<OverlayPanelController> controller;
    std::unique_ptr<OverlayPanelPresenter> presenter;
    QProcess windowManager;
    RootRequestCounter counter;
};

TEST_F(OverlayWindowStates, eachShowAsksTheWindowManagerOnceAndItHoldsTheStates)
{
    for (int show = 1; show <= 2; ++show) {
        SCOPED_TRACE(show);
        controller->toggleDictation();
        listenFor(3000); // about 180 frames of the listening view
        controller->toggleDictation();
        capture->answer(QStringLiteral("hello world"));
        listenFor(500);
        counter.read();
        // Four states, two to a request, and the all-desktops request: at most three a show.
        EXPECT_LE(counter.stateRequests, 2 * show);
        EXPECT_LE(counter.desktopRequests, show);
        EXPECT_LE(windows->messagesSent(), 3 * show);
        const QString states = heldStates().join(u',');
        EXPECT_TRUE(states.contains("_NET_WM_STATE_ABOVE")) << states.toStdString();
        EXPECT_TRUE(states.contains("_NET_WM_STATE_SKIP_TASKBAR")) << states.toStdString();
        EXPECT_TRUE(states.contains("_NET_WM_STATE_SKIP_PAGER")) << states.toStdString();
        controller->dismiss();
        listenFor(500);
        ASSERT_FALSE(presenter->panel()->isVisible());
    }
}

} // namespace
