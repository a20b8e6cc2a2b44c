// The shell without a tray host: start-up choices, the status menu and its refresh, the
// windows' hosting and the delayed accessibility request.
#include "app/AppSettingsSessionPreferences.h"
#include "app/SessionDoubles.h"
#include "app/DesktopPalette.h"
#include "app/MenuBarIcon.h"
#include "shell/AppDelegate.h"
#include "ui/ApplicationAppearance.h"
#include "doubles/FakeKeyEventSource.h"
#include "doubles/FakeWakeNotifier.h"
#include "doubles/InMemoryUserDefaults.h"
#include "doubles/VirtualMainQueue.h"
#include "doubles/FakeAccessibilityTrust.h"
#include "doubles/FakeSpeechRecognizerCatalog.h"
#include "platform/KeyCodes.h"
#include "support/TemporaryDataFolder.h"
#include "support/ViewRendering.h"
#include "ui/settings/PreferencesView.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QScreen>

#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Runs AppDelegate against doubles and checks what it does to its menu, windows, icon and session.
// A test sets the fixture's fields, calls launch(), which copies them or callbacks reading them
// into the delegate's Environment, and then acts on the delegate and reads the counters and lists
// those callbacks fill. Session activity lands in one shared event log. Delayed work is stepped by
// hand on the virtual main queue, while the quit test runs Qt's own event loop. Fields handed over
// by copy, such as windowContent, must be set before launch().
struct ShellFixture {
    VirtualMainQueue queue;
    InMemoryUserDefaults defaults;
    SessionEventLog log;
    FakeSessionServices services{log};
    // Read through a callback at each query, so a test can change it after launch and see the
    // delegate react the next time it asks.
    bool trusted = true;
    bool modelsOnDisk = true;
    bool statusArea = false;
    bool realHotkeyMonitor = false; // on the key source double below
    // Three states: empty leaves the Environment's own legal check in place, while true or false
    // installs a callback with that answer. Whether it is empty is looked at once, in launch().
    std::optional<bool> legalAccepted;
    bool requestedThisLaunch = false;
    bool startsInBackground = false;
    int accessibilityRequests = 0;
    QList<SettingsPane> opened;
    QList<LegalDocuments::Document> legalDocuments;
    // Collects the start-up preparations in call order, so one comparison checks that they ran,
    // how often and in which order.
    QStringList steps;
    std::function<void(std::function<void()>)> prepareToQuit;
    std::function<QWidget*(AppDelegate::Window, AppDelegate&)> windowContent;
    // Declared last so that it is destroyed first: its callbacks capture this fixture and use the
    // log, lists and flags above, which must still exist while the delegate goes away.
    std::unique_ptr<AppDelegate> delegate;

    // A session on the recorder double, no panel, and the real trigger monitor when asked for.
    struct Sessions : SessionFactory {
        explicit Sessions(ShellFixture& f) : f(f) {}
        // A plain reference is enough, because the fixture owns the delegate that receives this
        // factory.
        ShellFixture& f;
        std::unique_ptr<OverlayPanelController> makeSession() override
        {
            // The voice capture writes to the same log as the services, which is why a test can
            // count microphone events through f.log.
            return std::make_unique<OverlayPanelController>(std::make_unique<FakeVoiceCapture>(f.log), f.services.make(),
                                                            std::make_shared<AppSettingsSessionPreferences>());
        }
        // Null means the session runs without a panel, so these tests depend on session state and
        // not on anything drawn for it.
        std::unique_ptr<OverlayPanelPresenter> makePanelPresenter(DictationSession&) override { return nullptr; }
        std::unique_ptr<DoubleTapHotkeyMonitor> makeHotkeyMonitor(std::function<void()> onDoubleTap,
                                                                  double threshold) override
        {
            // Without realHotkeyMonitor the delegate gets a null monitor and must cope with it. A
            // test that turns it on also needs a key event source double in place before launch().
            return f.realHotkeyMonitor ? std::make_unique<DoubleTapHotkeyMonitor>(std::move(onDoubleTap), threshold)
                                       : nullptr;
        }
    };

    // Builds the delegate and runs its launch step synchronously, so the menu and any start-up
    // window can be inspected as soon as this returns. Delayed work, such as the accessibility
    // request, still waits for the queue to be advanced.
    AppDelegate& launch()
    {
        AppDelegate::Environment env;
        env.isProcessTrusted = [this] { return trusted; };
        env.openSettingsPane = [this](SettingsPane pane) { opened << pane; };
        env.accessibilityRequestedThisLaunch = [this] { return requestedThisLaunch; };
        env.requestAccessibilityFresh = [this] { ++accessibilityRequests; };
        env.adoptBestAvailableModel = [this] { steps << "adoptBestAvailableModel"; };
        env.prepareSoundCues = [this] { steps << "prepareSoundCues"; };
        env.localModelsDownloaded = [this] { return modelsOnDisk; };
        // Installed only when the test gave an answer. Installing it regardless would dereference
        // an empty optional, and the case without a legal check could not be tested.
        if (legalAccepted)
            env.hasAcceptedCurrentLegalVersion = [this] { return *legalAccepted; };
        env.openLegalDocument = [this](LegalDocuments::Document document) { legalDocuments << document; };
        env.isStatusAreaAvailable = [this] { return statusArea; };
        env.prepareToQuit = prepareToQuit;
        env.startsInBackground = startsInBackground;
        env.makeWindowContent = windowContent;
        delegate = std::make_unique<AppDelegate>(std::make_unique<Sessions>(*this), std::move(env));
        delegate->applicationDidFinishLaunching();
        return *delegate;
    }
    // Hides whatever is still open while the delegate and doubles are alive, since this body runs
    // before any member is destroyed. The null checks cover a fixture that was never launched and
    // windows that were never made.
    ~ShellFixture()
    {
        for (auto which : {AppDelegate::Window::settings, AppDelegate::Window::setup, AppDelegate::Window::log,
                           AppDelegate::Window::help})
            if (delegate && delegate->window(which))
                delegate->window(which)->hide();
    }
};

// Flattens a menu into comparable text: separators become "---", and the doubled ampersand Qt
// needs for a literal one is turned back into "&", so "Help && Credits" reads "Help & Credits".
QStringList titles(const QMenu& menu)
{
    QStringList result;
    for (QAction* action : menu.actions())
        result << (action->isSeparator() ? QStringLiteral("---") : action->text().replace("&&", "&"));
    return result;
}

// The first tap of a double tap opens the microphone ahead, the second starts the session.
TEST(AppDelegateTest, TheFirstTapPreparesTheMicrophoneAndTheSecondStartsTheSession)
{
    // The key and wake doubles come before the fixture so that they outlive the monitor inside it,
    // locals being destroyed in reverse order.
    FakeKeyEventSource keys;
    FakeWakeNotifier wake;
    ShellFixture f;
    f.realHotkeyMonitor = true;
    AppDelegate& d = f.launch();
    // One tap is Control going down and, 50 ms later, a flags change with no modifier left. The
    // time between the two is virtual.
    const auto tap = [&] {
        keys.flagsChanged(platform::KeyCode::control, platform::ModifierFlag::control);
        f.queue.advance(0.05);
        keys.flagsChanged(platform::KeyCode::control, 0);
    };
    tap();
    EXPECT_EQ(f.log.count("micPrepare"), 1);
    EXPECT_TRUE(d.overlay()->state().isIdle());
    // The second press comes 0.15 s after the first release, 0.2 s after the first press, which
    // still counts as a double tap.
    f.queue.advance(0.15);
    tap();
    EXPECT_EQ(d.overlay()->state(), WidgetState::listening());
    // Still one: starting the session uses the microphone the first tap prepared and does not
    // prepare it a second time.
    EXPECT_EQ(f.log.count("micPrepare"), 1);
}

// A window that has not been made yet counts as closed, so a test may ask about any window without
// opening it first.
bool isOpen(AppDelegate& d, AppDelegate::Window which) { return d.window(which) && d.window(which)->isVisible(); }

TEST(AppDelegateTest, TheStatusMenuHoldsItsEntriesInOrder)
{
    ShellFixture f;
    AppDelegate& d = f.launch();
    ASSERT_TRUE(d.statusMenu());
    // Positions count separators too: 0 is the toggle, 1 a separator, 3 Settings, 4 Help and 5
    // Legal. Tests that pick entries by index depend on this order. The space at the end of
    // "Accessibility granted " belongs to the title.
    EXPECT_EQ(titles(*d.statusMenu()), (QStringList{"Start-Stop Dictate (2x Ctrl)", "---", "Dictate Log", "Settings",
                                                    "Help & Credits", "Legal", "Accessibility granted ", "---", "Quit"}));
    QMenu* legal = d.statusMenu()->actions()[5]->menu();
    ASSERT_TRUE(legal);
    EXPECT_EQ(titles(*legal), (QStringList{"License Agreement", "Privacy Policy", "Third-Party Notices"}));
    // Triggering the entries from top to bottom lets the recorded list prove both that each opens
    // its own document and that none opens two.
    for (QAction* action : legal->actions())
        action->trigger();
    using Document = LegalDocuments::Document;
    EXPECT_EQ(f.legalDocuments, (QList<Document>{Document::license, Document::privacy, Document::thirdPartyNotices}));
    EXPECT_EQ(d.statusMenu()->actions()[4]->text(), "Help && Credits") << "a literal ampersand, no mnemonic";
    EXPECT_EQ(d.statusItem(), nullptr) << "no tray host under the offscreen platform";
}

// The clipboard used to go with the process: the event loop ended before it was handed on.
TEST(AppDelegateTest, QuitEndsTheEventLoopOnlyOnceTheClipboardWasHandedOn)
{
    ShellFixture f;
    int preparations = 0;
    bool handedOn = false;
    // Holds the continuation back for one turn of the event loop. A delegate that quit without
    // waiting for thenQuit would end the loop with handedOn still false.
    f.prepareToQuit = [&](std::function<void()> thenQuit) {
        ++preparations;
        QTimer::singleShot(0, [&handedOn, thenQuit] {
            handedOn = true;
            thenQuit();
        });
    };
    AppDelegate& d = f.launch();
    // Posted so that it runs inside exec() below. A quit issued before the loop starts would have
    // no loop to end.
    QTimer::singleShot(0, [&d] {
        d.statusMenu()->actions().last()->trigger(); // "Quit"
        // Arrives while the first preparation is still pending and must not start another, hence
        // the single preparation expected below.
        d.quitApp();                                 // a termination signal on top
    });
    // Returns once the continuation has really ended the loop, so this line also checks that
    // thenQuit quits.
    QCoreApplication::exec();
    EXPECT_TRUE(handedOn);
    EXPECT_EQ(preparations, 1);
}

TEST(AppDelegateTest, OpeningTheMenuRebuildsTheToggleAndAccessibilityTitles)
{
    ShellFixture f;
    AppDelegate& d = f.launch();
    EXPECT_FALSE(d.accessibilityMenuItem()->icon().isNull()) << "the check mark";

    f.defaults.setObject("triggerKey", "option");
    f.trusted = false;
    // The signal is emitted by hand, which refreshes the entries without showing a menu. Changing
    // the setting and the trust flag alone is not expected to alter the titles until the menu
    // opens.
    emit d.statusMenu()->aboutToShow();
    EXPECT_EQ(d.toggleMenuItem()->text(), "Start-Stop Dictate (2x Alt)");
    EXPECT_EQ(d.accessibilityMenuItem()->text(), "Grant Accessibility");
    EXPECT_TRUE(d.accessibilityMenuItem()->icon().isNull());

    d.accessibilityMenuItem()->trigger();
    EXPECT_EQ(f.opened, QList<SettingsPane>{SettingsPane::accessibilityPrivacy}) << "opens the pane, no prompt";
    EXPECT_EQ(f.accessibilityRequests, 0);

    // Trust granted while the application runs shows up at the next opening, so the entry must go
    // back to its checked form without a relaunch.
    f.trusted = true;
    emit d.statusMenu()->aboutToShow();
    EXPECT_EQ(d.accessibilityMenuItem()->text(), "Accessibility granted ");
    EXPECT_FALSE(d.accessibilityMenuItem()->icon().isNull());
}

TEST(AppDelegateTest, TheToggleEntryTogglesTheSession)
{
    ShellFixture f;
    AppDelegate& d = f.launch();
    // One trigger takes the idle session to listening within the call, as the queue is not
    // advanced before the check.
    d.toggleMenuItem()->trigger();
    EXPECT_TRUE(d.overlay()->state().isListening());
}

// One start-up situation and the window it leads to. An empty legalAccepted means that no legal
// check is installed, which is a different case from one answering false.
struct LaunchCase {
    const char* name;
    bool modelsOnDisk;
    std::optional<bool> legalAccepted;
    AppDelegate::Window opens;
};
// GoogleTest finds this by overload and prints the case name in failures in place of the struct's
// raw bytes.
void PrintTo(const LaunchCase& c, std::ostream* out) { *out << c.name; }

class LaunchWindowTest : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(LaunchWindowTest, OpensSetupUntilEverythingIsInPlaceThenSettings)
{
    ShellFixture f;
    f.modelsOnDisk = GetParam().modelsOnDisk;
    f.legalAccepted = GetParam().legalAccepted;
    AppDelegate& d = f.launch();
    EXPECT_TRUE(isOpen(d, GetParam().opens));
    // The counterpart of the expected window, checked to be closed so that a launch opening both
    // Setup and Settings fails.
    const auto other =
        GetParam().opens == AppDelegate::Window::setup ? AppDelegate::Window::settings : AppDelegate::Window::setup;
    EXPECT_FALSE(isOpen(d, other));
    // The preparations run once each and in this order whichever window opens, even with models
    // missing or the legal documents unaccepted.
    EXPECT_EQ(f.steps, (QStringList{"adoptBestAvailableModel", "prepareSoundCues"}));
}

// Either missing piece alone is enough for Setup: models absent with the legal documents accepted,
// or the reverse. With no legal check installed, models on disk suffice for Settings.
INSTANTIATE_TEST_SUITE_P(Launches, LaunchWindowTest,
                         ::testing::Values(LaunchCase{"ModelsMissing", false, true, AppDelegate::Window::setup},
                                           LaunchCase{"LegalNotAccepted", true, false, AppDelegate::Window::setup},
                                           LaunchCase{"AllInPlace", true, true, AppDelegate::Window::settings},
                                           LaunchCase{"NoLegalCheckYet", true, std::nullopt,
                                                      AppDelegate::Window::settings}),
                         [](const ::testing::TestParamInfo<LaunchCase>& info) { return std::string(info.param.name); });

TEST(AppDelegateTest, AStartAtLoginOpensNoWindowUnlessTheLegalDocumentsWaitForAcceptance)
{
    struct Case {
        bool background;
        bool modelsOnDisk;
        bool legalAccepted;
        std::optional<AppDelegate::Window> opens;
    };
    using W = AppDelegate::Window;
    // The first row is the telling one: models are missing, yet a background start stays silent,
    // while the same state in the foreground (fourth row) opens Setup. Unaccepted legal documents
    // open it even in the background.
    const Case cases[] = {
        {true, false, true, std::nullopt}, {true, true, true, std::nullopt}, {true, true, false, W::setup},
        {false, false, true, W::setup},    {false, true, true, W::settings},
    };
    for (const Case& c : cases) {
        ShellFixture f;
        f.startsInBackground = c.background;
        f.modelsOnDisk = c.modelsOnDisk;
        f.legalAccepted = c.legalAccepted;
        AppDelegate& d = f.launch();
        // Comparing the optional with each window covers both outcomes: an empty one equals no
        // window, so all four must be closed, and a set one demands exactly that window and no
        // other.
        for (W which : {W::settings, W::setup, W::log, W::help})
            EXPECT_EQ(isOpen(d, which), c.opens == which)
                << "background " << c.background << ", models " << c.modelsOnDisk << ", legal " << c.legalAccepted;
    }
}

TEST(AppDelegateTest, WindowsAreMadeOnceReusedAndCentredAtEveryOpen)
{
    ShellFixture f;
    AppDelegate& d = f.launch();
    TopAnchoredWindow* settings = d.window(AppDelegate::Window::settings);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->windowTitle(), "vantu dictate Settings");
    EXPECT_EQ(settings->frame().size(), QSize(380, 560));
    const QPoint centre = settings->screen()->availableGeometry().center();
    // One pixel of tolerance, because the centre of an integer rectangle is rounded and the window
    // and screen may round differently.
    EXPECT_LE((settings->frameGeometry().center() - centre).manhattanLength(), 1);

    // Moves the window off centre before closing it. Without this the centring check after
    // reopening would pass even if the window merely came back where it was.
    settings->move(10, 10);
    settings->close();
    EXPECT_FALSE(settings->isVisible());
    d.statusMenu()->actions()[3]->trigger(); // "Settings"
    EXPECT_EQ(d.window(AppDelegate::Window::settings), settings);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_LE((settings->frameGeometry().center() - centre).manhattanLength(), 1);

    // A reopen request with windows already visible is accepted and keeps the existing Settings
    // window.
    EXPECT_TRUE(d.applicationShouldHandleReopen(true));
    EXPECT_EQ(d.window(AppDelegate::Window::settings), settings);

    d.openLog();
    d.openHelp();
    d.openSetup();
    EXPECT_EQ(d.window(AppDelegate::Window::log)->windowTitle(), "Dictate Log");
    EXPECT_EQ(d.window(AppDelegate::Window::help)->windowTitle(), "Help & Credits");
    EXPECT_EQ(d.window(AppDelegate::Window::setup)->windowTitle(), "");
    TopAnchoredWindow* log = d.window(AppDelegate::Window::log);
    // Opening the log a second time must hand back the same object; a new window each time would
    // drop the state of the first.
    d.openLog();
    EXPECT_EQ(d.window(AppDelegate::Window::log), log);
}

TEST(AppDelegateTest, EveryWindowCarriesTheStandardShortcuts)
{
    ShellFixture f;
    AppDelegate& d = f.launch();
    QStringList shortcuts;
    // Shortcuts are read from the actions attached to the window itself, which is where Qt finds
    // them while that window has the focus and no menu bar exists.
    for (QAction* action : d.window(AppDelegate::Window::settings)->actions())
        shortcuts << action->text() + "=" + action->shortcut().toString();
    EXPECT_EQ(shortcuts, (QStringList{"Quit vantu dictate=Ctrl+Q", "Undo=Ctrl+Z", "Redo=Ctrl+Shift+Z", "Cut=Ctrl+X",
                                      "Copy=Ctrl+C", "Paste=Ctrl+V", "Select All=Ctrl+A", "Close=Ctrl+W"}));
    // The last action is Close, as the list above fixes. It hides the window and leaves the object
    // in place, so window() can still be dereferenced afterwards.
    d.window(AppDelegate::Window::settings)->actions().last()->trigger();
    EXPECT_FALSE(d.window(AppDelegate::Window::settings)->isVisible());
}

TEST(AppDelegateTest, SettingsFollowTheirContentHeightWithTheTopEdgeKept)
{
    ShellFixture f;
    AppDelegate& d = f.launch();
    TopAnchoredWindow* settings = d.window(AppDelegate::Window::settings);
    const QRect before = settings->frame();

    // The window is 560 high, so 560.4 differs by only 0.4 and moves nothing. The value is still
    // remembered as the last content height.
    d.onSettingsHeightChange(560.4); // within half a point: no resize
    f.queue.runUntilIdle();
    EXPECT_EQ(settings->frame(), before);
    EXPECT_EQ(d.lastSettingsContentHeight(), 560.4);

    d.onSettingsHeightChange(700);
    EXPECT_EQ(settings->frame(), before) << "the change is posted to the main queue";
    f.queue.runUntilIdle();
    EXPECT_TRUE(settings->isAnimatingResize()) << "a visible window resizes animated";
    f.queue.advance(TopAnchoredWindow::animationResizeTime);
    EXPECT_FALSE(settings->isAnimatingResize());
    // Only the height differs from the starting frame. Qt's y grows downwards, so an unchanged y
    // means the bottom edge did the moving.
    EXPECT_EQ(settings->frame(), QRect(before.x(), before.y(), before.width(), 700)) << "the final frame, top edge kept";
}

TEST(AppDelegateTest, AHeightReportedDuringTheResizeIsWhereTheWindowEnds)
{
    ShellFixture f;
    AppDelegate& d = f.launch();
    TopAnchoredWindow* settings = d.window(AppDelegate::Window::settings);
    const QRect before = settings->frame();
    ASSERT_EQ(before.height(), 560);
    d.onSettingsHeightChange(760);
    f.queue.runUntilIdle();
    f.queue.advance(TopAnchoredWindow::animationResizeTime / 2);
    ASSERT_TRUE(settings->isAnimatingResize());
    // The view settles at the height the window passes through right now.
    const int passing = settings->frame().height();
    ASSERT_GT(passing, 560);
    ASSERT_LT(passing, 760);
    // The window has exactly this height at the moment, on its way to 760. Comparing the report
    // with the current frame would find no difference and let the resize run on to 760; it has to
    // be compared with the height the resize is heading for.
    d.onSettingsHeightChange(passing);
    f.queue.runUntilIdle();
    f.queue.advance(TopAnchoredWindow::animationResizeTime);
    EXPECT_FALSE(settings->isAnimatingResize());
    EXPECT_EQ(settings->frame(), QRect(before.x(), before.y(), before.width(), passing));

    // A report of where a running resize ends leaves that resize alone: it ends on time.
    d.onSettingsHeightChange(600);
    f.queue.runUntilIdle();
    f.queue.advance(TopAnchoredWindow::animationResizeTime / 2);
    // 599.8 lies within half a point of the running target of 600, so it must not restart the
    // animation.
    d.onSettingsHeightChange(599.8);
    f.queue.runUntilIdle();
    // Just past the full duration since the resize to 600 began. One restarted by the 599.8 report
    // would have only about half its time behind it and still be animating.
    f.queue.advance(TopAnchoredWindow::animationResizeTime / 2 + 0.01);
    EXPECT_FALSE(settings->isAnimatingResize());
    EXPECT_EQ(settings->frame().height(), 600);
}

TEST(AppDelegateTest, AHiddenSettingsWindowResizesAtOnceAndANewOneStartsAtTheLastHeight)
{
    ShellFixture f;
    AppDelegate& d = f.launch();
    TopAnchoredWindow* settings = d.window(AppDelegate::Window::settings);
    // Visibility decides how a resize happens: hidden, the window takes its new frame in one step
    // with nothing to animate.
    settings->hide();
    const QRect before = settings->frame();
    d.onSettingsHeightChange(420);
    f.queue.runUntilIdle();
    EXPECT_FALSE(settings->isAnimatingResize());
    EXPECT_EQ(settings->frame(), QRect(before.x(), before.y(), 380, 420));

    ShellFixture g;
    g.modelsOnDisk = false; // Settings not opened at launch
    AppDelegate& e = g.launch();
    // Reported before a Settings window has been opened, so the height can only be kept for the
    // window made by openSettings().
    e.onSettingsHeightChange(612.2);
    g.queue.runUntilIdle();
    e.openSettings();
    // 612.2 is rounded up to whole pixels. Rounding to the nearest would give 612 and leave the
    // content 0.2 short.
    EXPECT_EQ(e.window(AppDelegate::Window::settings)->frame().height(), 613);
}

// The three conditions looked at for the delayed request, and how many requests must follow.
struct AccessibilityCase {
    const char* name;
    bool autoPaste;
    bool trusted;
    bool requestedAlready;
    int requests;
};
void PrintTo(const AccessibilityCase& c, std::ostream* out) { *out << c.name; }

class LaunchAccessibilityTest : public ::testing::TestWithParam<AccessibilityCase> {};

TEST_P(LaunchAccessibilityTest, AsksThreeSecondsAfterLaunchWhenPastingNeedsIt)
{
    const AccessibilityCase& c = GetParam();
    ShellFixture f;
    f.defaults.setObject("autoPasteEnabled", c.autoPaste);
    f.trusted = c.trusted;
    f.requestedThisLaunch = c.requestedAlready;
    f.launch();
    // Stops just short of three seconds and then steps over the mark, so a request that comes
    // early fails as surely as one that is missing.
    f.queue.advance(2.99);
    EXPECT_EQ(f.accessibilityRequests, 0);
    f.queue.advance(0.01);
    EXPECT_EQ(f.accessibilityRequests, c.requests);
}

// The first row is the one combination that asks. Each following row flips a single condition of
// it, showing that any one of them is enough to suppress the request.
INSTANTIATE_TEST_SUITE_P(Launches, LaunchAccessibilityTest,
                         ::testing::Values(AccessibilityCase{"AutoPasteUntrusted", true, false, false, 1},
                                           AccessibilityCase{"AlreadyAskedThisLaunch", true, false, true, 0},
                                           AccessibilityCase{"Trusted", true, true, false, 0},
                                           AccessibilityCase{"AutoPasteOff", false, false, false, 0}),
                         [](const ::testing::TestParamInfo<AccessibilityCase>& info) {
                             return std::string(info.param.name);
                         });

// The mean lightness of an icon's drawn pixels (0 black to 255 white), -1 when none is drawn.
int drawnLightness(const QIcon& icon)
{
    // This format keeps colour and alpha separate. With premultiplied pixels a half-transparent
    // white would read as grey and pull the mean down.
    const QImage image = icon.pixmap(QSize(36, 36)).toImage().convertToFormat(QImage::Format_ARGB32);
    long sum = 0, count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 200) {
                // Only nearly opaque pixels count, so the soft edges of the drawing do not blur
                // the result.
                sum += QColor(image.pixel(x, y)).lightness();
                ++count;
            }
    // An icon with nothing drawn gives -1 and avoids a division by zero. Note that -1 also passes
    // a "darker than" comparison.
    return count ? static_cast<int>(sum / count) : -1;
}

// A light and a dark palette from the same two colours swapped: their lightness is 38 and 240, far
// enough apart for the icon checks' limits of 60 and 200.
QPalette desktopPalette(bool dark)
{
    QPalette palette;
    palette.setColor(QPalette::Window, dark ? QColor(35, 38, 41) : QColor(239, 240, 241));
    palette.setColor(QPalette::WindowText, dark ? QColor(239, 240, 241) : QColor(35, 38, 41));
    return palette;
}

// The icon sits on the desktop's panel: it used to take the application's own appearance
// (white by default) and vanish on a light panel.
TEST(AppDelegateTest, TheStatusIconTakesTheDesktopsPaletteAndFollowsItsChanges)
{
    // Taken before the application's own appearance is applied, since that replaces the palette
    // this call returns.
    const QPalette original = QGuiApplication::palette();
    // What Qt's platform theme gives for the desktop (a light one under the test platform).
    ASSERT_GT(original.color(QPalette::Window).lightness(), 128);
    ApplicationAppearance::apply(true);
    EXPECT_EQ(DesktopPalette::shared().current().color(QPalette::Window), original.color(QPalette::Window));
    ShellFixture f;
    // Makes the delegate create a status item, whose icon can then be read without a real tray.
    f.statusArea = true;
    AppDelegate& d = f.launch();
    ASSERT_TRUE(d.statusItem());
    EXPECT_LT(drawnLightness(d.statusItem()->icon()), 60) << "dark icon on a light desktop, whatever our appearance";
    QWidget window;
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor(30, 30, 30)) << "our windows keep our dark appearance";

    d.overlay()->toggleDictation();
    f.queue.advance(0.5);
    ASSERT_TRUE(d.overlay()->state().isListening());
    // Recording a palette takes the place of a real theme change. The icon is checked before the
    // queue moves, so it must be redrawn within this call and not at the next animation frame.
    DesktopPalette::shared().record(desktopPalette(true)); // the desktop turns dark
    EXPECT_GT(drawnLightness(d.statusItem()->icon()), 200) << "the new colour at once";
    // Lets the listening animation go on: frames prepared in the old colour would turn the icon
    // dark again here.
    f.queue.advance(0.1);
    EXPECT_GT(drawnLightness(d.statusItem()->icon()), 200) << "the animation's frames in the new colour too";
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor(30, 30, 30));
}

// Qt re-resolves the application palette when the desktop's colours change; the desktop's
// palette is read back from the theme then, and ours stays on the windows.
TEST(AppDelegateTest, AnApplicationPaletteChangeRereadsTheDesktopAndKeepsOurAppearance)
{
    ApplicationAppearance::apply(true);
    // Plants a dark desktop palette first. The light value expected below can then come neither
    // from this record nor from the dark palette set next, only from a fresh look at the theme.
    DesktopPalette::shared().record(desktopPalette(true));
    QGuiApplication::setPalette(desktopPalette(true));
    EXPECT_GT(DesktopPalette::shared().current().color(QPalette::Window).lightness(), 200)
        << "the test platform's light theme";
    // The dark application grey, not the (35, 38, 41) just set: the appearance is put back over
    // the incoming palette.
    EXPECT_EQ(QGuiApplication::palette().color(QPalette::Window), QColor(30, 30, 30));
    QWidget window;
    EXPECT_EQ(window.palette().color(QPalette::WindowText), QColor(255, 255, 255));
}

// The Settings window grows and shrinks with its Advanced settings, over their 0.28 s and not
// at once: half way through, its height lies strictly between the two.
TEST(AppDelegateTest, TheSettingsWindowResizesAlongWithAdvanced)
{
    ShellFixture f;
    FakeAccessibilityTrust trust;
    FakeSpeechRecognizerCatalog catalog;
    TemporaryDataFolder data;
    // Supplies a real preferences view for Settings and null for the other windows. The view
    // reports its height to the delegate, closing the loop from content to window size.
    f.windowContent = [](AppDelegate::Window which, AppDelegate& delegate) -> QWidget* {
        if (which != AppDelegate::Window::settings)
            return nullptr;
        // Becomes null when the delegate is destroyed, so a height reported by the view during
        // teardown is dropped and does not reach a dead object.
        QPointer<AppDelegate> weak(&delegate);
        return new PreferencesView(delegate.overlay(),
                                   [weak](double height) {
                                       if (weak)
                                           weak->onSettingsHeightChange(height);
                                   },
                                   {});
    };
    AppDelegate& d = f.launch();
    TopAnchoredWindow* settings = d.window(AppDelegate::Window::settings);
    ASSERT_TRUE(settings);
    // Lets the first layout report and the resize it causes finish, so that the folded height
    // measured below is a settled one.
    f.queue.advance(1);
    auto* view = settings->findChild<PreferencesView*>();
    ASSERT_NE(view, nullptr);
    const int folded = settings->height();
    viewtest::click(*view->advancedButton());
    // Half of the 0.28 s. The further 0.3 s below bring the total to 0.44 s, past the end of the
    // animation.
    f.queue.advance(0.14);
    const int opening = settings->height();
    f.queue.advance(0.3);
    const int unfolded = settings->height();
    // The margin of 60 pixels makes sure the section really unfolded and leaves room for a height
    // strictly in between.
    EXPECT_GT(unfolded, folded + 60);
    EXPECT_GT(opening, folded);
    EXPECT_LT(opening, unfolded);
    const int top = settings->geometry().top();

    viewtest::click(*view->advancedButton());
    f.queue.advance(0.14);
    const int closing = settings->height();
    EXPECT_GT(closing, folded);
    EXPECT_LT(closing, unfolded);
    f.queue.advance(0.3);
    // Exactly the starting height: rounding on the way must not leave the window a pixel larger
    // after each round trip.
    EXPECT_EQ(settings->height(), folded);
    EXPECT_EQ(settings->geometry().top(), top) << "the top edge stays put";
}

} // namespace
