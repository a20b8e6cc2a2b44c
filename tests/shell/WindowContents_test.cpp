// The application's real window contents in the shell: a first launch with nothing installed
// opens the Setup window on its Welcome screen, and each window hosts its own view.
#include "app/AppSettingsSessionPreferences.h"
#include "app/SessionDoubles.h"
#include "shell/AppDelegate.h"
#include "shell/WindowContents.h"
#include "doubles/FakeAccessibilityTrust.h"
#include "doubles/FakeSpeechRecognizerCatalog.h"
#include "doubles/InMemoryPasteboard.h"
#include "doubles/InMemoryUserDefaults.h"
#include "doubles/VirtualMainQueue.h"
#include "ui/controls/HoverButton.h"
#include "ui/controls/MonoGlassWindow.h"
#include "ui/help/HelpView.h"
#include "ui/log/DictationLogView.h"
#include "ui/settings/PreferencesView.h"
#include "ui/setup/SetupView.h"

#include <gtest/gtest.h>

namespace {

// Member order matters: services is built from log, and delegate comes last so that it is
// destroyed first, while the doubles its sessions were built on still exist.
struct WindowContentsTest : ::testing::Test {
    VirtualMainQueue queue;
    InMemoryUserDefaults defaults;
    FakeAccessibilityTrust trust;
    FakeSpeechRecognizerCatalog catalog;
    InMemoryPasteboard pasteboard;
    SessionEventLog log;
    FakeSessionServices services{log};
    std::unique_ptr<AppDelegate> delegate;

    // A session on the recorder double, with no panel and no trigger monitor.
    struct Sessions : SessionFactory {
        // Keeps a reference to the fixture, which therefore has to outlive the delegate that owns
        // this factory.
        explicit Sessions(WindowContentsTest& f) : f(f) {}
        WindowContentsTest& f;
        // The capture and the services share the fixture's event log, and a new capture is made on
        // each call.
        std::unique_ptr<OverlayPanelController> makeSession() override
        {
            return std::make_unique<OverlayPanelController>(std::make_unique<FakeVoiceCapture>(f.log), f.services.make(),
                                                            std::make_shared<AppSettingsSessionPreferences>());
        }
        std::unique_ptr<OverlayPanelPresenter> makePanelPresenter(DictationSession&) override { return nullptr; }
        std::unique_ptr<DoubleTapHotkeyMonitor> makeHotkeyMonitor(std::function<void()>, double) override
        {
            return nullptr;
        }
    };

    // Starts the delegate with fixed answers and empty actions in place of the desktop; only the
    // window contents are real. Call it once the fixture is complete, as the environment and the
    // sessions refer back to it. The returned reference stays valid as long as the fixture keeps
    // this delegate.
    AppDelegate& launch(bool modelsOnDisk)
    {
        AppDelegate::Environment env;
        env.isProcessTrusted = [] { return true; };
        env.openSettingsPane = [](SettingsPane) {};
        env.accessibilityRequestedThisLaunch = [] { return false; };
        env.requestAccessibilityFresh = [] {};
        env.adoptBestAvailableModel = [] {};
        env.prepareSoundCues = [] {};
        // The one answer that differs between the tests: false leads to the Setup window at
        // launch.
        env.localModelsDownloaded = [modelsOnDisk] { return modelsOnDisk; };
        env.isStatusAreaAvailable = [] { return false; };
        // The real factory under test. It gets the delegate as an argument because the delegate
        // doesn't exist yet when the environment is filled in.
        env.makeWindowContent = [](AppDelegate::Window window, AppDelegate& d) { return makeWindowContent(window, d); };
        // Stored in the fixture before launching, so hosted() and the destructor can reach the
        // windows that the launch opens.
        delegate = std::make_unique<AppDelegate>(std::make_unique<Sessions>(*this), std::move(env));
        delegate->applicationDidFinishLaunching();
        return *delegate;
    }
    // Hides what a test left open while all members are still alive. The delegate is null if
    // launch() never ran, and window() is null for a window that was not made, so both are
    // checked.
    ~WindowContentsTest() override
    {
        for (auto which : {AppDelegate::Window::settings, AppDelegate::Window::setup, AppDelegate::Window::log,
                           AppDelegate::Window::help})
            if (delegate && delegate->window(which))
                delegate->window(which)->hide();
    }
    // Finds the view at any depth below the window, since the content may wrap it in other
    // widgets. A null result means either that the window doesn't exist or that it holds no such
    // view.
    template <class View>
    View* hosted(AppDelegate::Window which)
    {
        TopAnchoredWindow* window = delegate->window(which);
        return window ? window->findChild<View*>() : nullptr;
    }
};

TEST_F(WindowContentsTest, AFirstLaunchWithNothingInstalledOpensTheSetupWindowOnItsWelcomeScreen)
{
    launch(false);
    TopAnchoredWindow* window = delegate->window(AppDelegate::Window::setup);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    auto* setup = hosted<SetupView>(AppDelegate::Window::setup);
    ASSERT_NE(setup, nullptr) << "the Setup window has its real content";
    EXPECT_EQ(setup->screen(), SetupView::Screen::welcome);
    EXPECT_TRUE(setup->texts().contains("Welcome to vantu dictate"));
    ASSERT_NE(window->findChild<MonoGlassWindow*>(), nullptr);
    // "Later" closes the window it is in.
    setup->secondaryButton()->click();
    // click() runs its handlers before it returns, so the window is already hidden here.
    EXPECT_FALSE(window->isVisible());
}

TEST_F(WindowContentsTest, EachWindowHostsItsView)
{
    // With models reported on disk the test opens the three windows itself; the Setup window's
    // content is checked in the test above.
    launch(true);
    delegate->openSettings();
    delegate->openLog();
    delegate->openHelp();
    EXPECT_NE(hosted<PreferencesView>(AppDelegate::Window::settings), nullptr);
    EXPECT_NE(hosted<DictationLogView>(AppDelegate::Window::log), nullptr);
    EXPECT_NE(hosted<HelpView>(AppDelegate::Window::help), nullptr);
}

} // namespace
