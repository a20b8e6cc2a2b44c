// The widget panel following the session on the virtual clock: when the panel is shown and
// hidden, its fades and the generation counter, the keeper, the mouse rule, placement on the
// screen under the pointer and screen changes.
#include "app/OverlayPanel.h"
#include "app/OverlayPanelController.h"
#include "app/OverlayPanelPresenter.h"
#include "app/SessionDoubles.h"
#include "doubles/VirtualMainQueue.h"

#include <gtest/gtest.h>

namespace {

// A panel that fades on the virtual clock and notes what was done to it.
struct PanelLog {
    // Kept in call order, since tests compare slices by index. Only fades, order-front and
    // order-out calls are noted; setting the alpha, origin or mouse flag leaves no entry.
    QStringList events;
    int made = 0;
    // Panels numbered from 1 that refuse to appear when ordered front.
    QSet<int> refuseToShow;
};

// Alpha is computed from the virtual clock whenever it is read, so a fade needs no step events and
// a test can look at it at any instant.
class FakePanel : public OverlayPanel {
public:
    FakePanel(PanelLog& log, int number) : log_(log), number_(number) {}
    bool isVisible() const override { return visible_; }
    // Linear fades on the virtual clock; a new fade or alpha takes over from where it is.
    double alphaValue() const override
    {
        const double t = platform::mainQueue().now() - fadeStart_;
        // A zero duration means a fixed alpha and also keeps the division below from dividing by
        // zero. Once the time is up the value stays at the target.
        if (fadeDuration_ <= 0 || t >= fadeDuration_)
            return fadeTo_;
        // Fading from 0 to 1 over 0.18 s, a read at 0.09 s gives 0 + 1 * 0.09 / 0.18 = 0.5.
        return fadeFrom_ + (fadeTo_ - fadeFrom_) * t / fadeDuration_;
    }
    void setAlphaValue(double alpha) override
    {
        fadeFrom_ = fadeTo_ = alpha;
        fadeDuration_ = 0;
    }
    void animateAlpha(double alpha, double duration, std::function<void()> completion) override
    {
        log_.events << QStringLiteral("fade %1 %2").arg(alpha).arg(duration);
        // Must come before the other fields change, because alphaValue() reads them. A fade from 1
        // to 0 over 0.15 s that is replaced after 0.05 s starts the new one at about 0.67.
        fadeFrom_ = alphaValue();
        fadeTo_ = alpha;
        fadeStart_ = platform::mainQueue().now();
        fadeDuration_ = duration;
        // Nothing takes a queued completion back: if a newer fade or alpha replaces this one, the
        // old completion still runs at its time, and the caller has to recognise it as stale.
        platform::mainQueue().after(duration, std::move(completion));
    }
    void orderFrontRegardless() override
    {
        log_.events << QStringLiteral("front %1").arg(number_);
        // A refused panel still logs its "front" entry but stays invisible, so the caller can only
        // notice by asking isVisible().
        visible_ = !log_.refuseToShow.contains(number_);
    }
    void orderOut() override
    {
        log_.events << QStringLiteral("out %1").arg(number_);
        visible_ = false;
    }
    QRect frame() const override { return QRect(origin_, QSize(420, 380)); }
    void setFrameOrigin(QPoint origin) override { origin_ = origin; }
    void setIgnoresMouseEvents(bool ignores) override { ignoresMouse = ignores; }

    // Starts as true, so an expected false proves that the flag was really set, while an expected
    // true also holds if it was never touched.
    bool ignoresMouse = true;
    // Something else hid it or made it transparent.
    void disturb(bool hide)
    {
        // Changes the state without going through orderOut(), so no "out" entry appears in the
        // log.
        if (hide)
            visible_ = false;
        else
            setAlphaValue(0.2);
    }

private:
    PanelLog& log_;
    int number_;
    bool visible_ = false;
    double fadeFrom_ = 1;
    double fadeTo_ = 1;
    double fadeStart_ = 0;
    double fadeDuration_ = 0;
    // Lies off every screen the tests use, so a panel that was never placed cannot match an
    // expected position.
    QPoint origin_{-1000, -1000};
};

// Member order matters: destruction runs backwards, so the presenter goes before the controller it
// was given by reference, and the queue, log and services go after both.
struct PanelFixture : ::testing::Test {
    VirtualMainQueue queue;
    SessionEventLog log;
    FakeSessionServices services{log};
    PanelLog panels;
    // Points at the panel made last without owning it; makePanel hands the ownership to its
    // caller. It must not be read once that panel has been destroyed.
    FakePanel* panel = nullptr;
    FakeVoiceCapture* capture = nullptr;
    QPoint mouse{100, 100};
    // Each entry is the full screen rectangle followed by its work area; placement measures from
    // the second.
    QList<PanelScreen> screens{{QRect(0, 0, 1600, 1000), QRect(0, 0, 1600, 1000)}};
    std::optional<int> mainScreenIndex = 0;
    std::function<void()> screensChanged;
    std::shared_ptr<FakeSessionPreferences> preferences;
    std::unique_ptr<OverlayPanelController> controller;
    std::unique_ptr<OverlayPanelPresenter> presenter;

    void SetUp() override
    {
        // A no-op on the first run, but the table test calls SetUp() again, and the old presenter
        // must be gone before its controller is replaced below.
        presenter.reset();
        preferences = std::make_shared<FakeSessionPreferences>();
        preferences->sound = false;
        auto voice = std::make_unique<FakeVoiceCapture>(log);
        // Taken before the move, after which the controller holds the capture and this pointer is
        // the tests' only way to it.
        capture = voice.get();
        controller = std::make_unique<OverlayPanelController>(std::move(voice), services.make(), preferences);
        presenter = std::make_unique<OverlayPanelPresenter>(*controller, preferences, host());
    }
    OverlayPanelHost host()
    {
        OverlayPanelHost host;
        host.makePanel = [this](DictationSession&) {
            auto made = std::make_unique<FakePanel>(panels, ++panels.made);
            panel = made.get();
            return made;
        };
        host.mouseLocation = [this] { return mouse; };
        host.screens = [this] { return screens; };
        host.mainScreen = [this]() -> std::optional<PanelScreen> {
            // An unset index or one past the end of the list both mean that there is no main
            // screen.
            if (!mainScreenIndex || *mainScreenIndex >= screens.size())
                return std::nullopt;
            return screens[*mainScreenIndex];
        };
        host.observeScreenChanges = [this](std::function<void()> changed) { screensChanged = std::move(changed); };
        return host;
    }
    void startListening()
    {
        controller->toggleDictation();
        queue.runUntilIdle();
    }
    void finishWith(const QString& text)
    {
        // Needs a session that is already listening: the same toggle that starts a dictation ends
        // it here, and the queue must run before the capture can be answered.
        controller->toggleDictation();
        queue.runUntilIdle();
        // A failure here returns from this helper only; the calling test carries on.
        ASSERT_TRUE(capture->answer(text));
        queue.runUntilIdle();
    }
    bool shown() const { return panel && panel->isVisible(); }
};

TEST_F(PanelFixture, ShowFadesInFromClearOverAFifthOfASecondAtTheTopOfTheScreen)
{
    startListening();
    ASSERT_TRUE(shown());
    EXPECT_EQ(panel->alphaValue(), 0);
    // The alpha of 0 is set without a log entry, so the check above covers it and this one covers
    // the order: front first, then the fade.
    EXPECT_EQ(panels.events, (QStringList{"front 1", "fade 1 0.18"}));
    queue.advance(0.18);
    EXPECT_EQ(panel->alphaValue(), 1);
    // The middle of a 1600 wide screen is 800, less half of the panel's 420 width gives 590; the
    // top is 40 below the work area's.
    EXPECT_EQ(panel->frame().topLeft(), QPoint(800 - 210, 40));
    EXPECT_TRUE(panel->ignoresMouse);
    EXPECT_TRUE(presenter->hasVisibilityKeeper());
}

TEST_F(PanelFixture, HideFadesOutThenOrdersOutAndStopsTheKeeper)
{
    startListening();
    queue.advance(1);
    controller->dismiss();
    EXPECT_FALSE(presenter->hasVisibilityKeeper());
    EXPECT_TRUE(shown());
    queue.advance(0.15);
    EXPECT_FALSE(shown());
    // Skips the two entries from showing, "front 1" and "fade 1 0.18".
    EXPECT_EQ(panels.events.mid(2), (QStringList{"fade 0 0.15", "out 1"}));
}

TEST_F(PanelFixture, ShowDuringTheFadeOutKeepsThePanelAndFadesBackUp)
{
    startListening();
    queue.advance(1);
    controller->dismiss();
    queue.advance(0.05);
    // Read after the hide has begun, so the rise by one checked below belongs to the new show
    // alone.
    const int generation = presenter->panelVisibilityGeneration();
    startListening(); // a new dictation while the old panel is fading out
    EXPECT_EQ(presenter->panelVisibilityGeneration(), generation + 1);
    // Runs past the moment 0.1 s ahead when the old fade-out's completion fires. It must not order
    // the panel out, although it still runs.
    queue.advance(0.2);
    EXPECT_TRUE(shown());
    EXPECT_EQ(panel->alphaValue(), 1);
    EXPECT_FALSE(panels.events.contains("out 1"));
    EXPECT_TRUE(panels.events.contains("fade 1 0.12"));
}

TEST_F(PanelFixture, HidingAnInvisiblePanelLeavesTheCounterAlone)
{
    startListening();
    queue.advance(1);
    panel->orderOut();
    const int generation = presenter->panelVisibilityGeneration();
    controller->dismiss();
    EXPECT_EQ(presenter->panelVisibilityGeneration(), generation);
    // The direct orderOut() above has already logged "out 1", so the missing fade is what shows
    // that the dismissal did nothing to the panel.
    EXPECT_FALSE(panels.events.contains("fade 0 0.15"));
}

// One row of the table: the preference is set first, then reach drives the session to the state
// under test. The mouse expectation counts only if a panel was made.
struct WantCase {
    const char* name;
    bool showWidget;
    std::function<void(PanelFixture&)> reach;
    bool shown;
    bool ignoresMouse;
};

TEST_F(PanelFixture, WhichStatesShowThePanelAndTakeTheMouse)
{
    const WantCase cases[] = {
        {"listening", true, [](PanelFixture& f) { f.startListening(); }, true, true},
        {"processing", true,
         [](PanelFixture& f) {
             f.startListening();
             f.controller->toggleDictation();
         },
         true, true},
        {"result", true,
         [](PanelFixture& f) {
             f.startListening();
             f.finishWith("hello");
         },
         true, false},
        {"permission", true,
         [](PanelFixture& f) {
             f.services.microphone = platform::AuthorizationStatus::denied;
             f.startListening();
         },
         true, false},
        {"listening, widget off", false, [](PanelFixture& f) { f.startListening(); }, false, true},
        {"processing, widget off", false,
         [](PanelFixture& f) {
             f.startListening();
             f.controller->toggleDictation();
         },
         false, true},
        {"transcript, widget off", false,
         [](PanelFixture& f) {
             f.startListening();
             f.finishWith("hello");
         },
         false, true},
        {"message, widget off", false,
         [](PanelFixture& f) {
             // Failure and permission notices appear even with the widget turned off, unlike
             // listening, processing and a finished transcript.
             f.capture->startSucceeds = false; // the microphone failure notice
             f.startListening();
         },
         true, false},
        {"permission, widget off", false,
         [](PanelFixture& f) {
             f.services.microphone = platform::AuthorizationStatus::denied;
             f.startListening();
         },
         true, false},
    };
    for (const WantCase& c : cases) {
        // The services live on across the rows, so a denial set by an earlier row would otherwise
        // carry over.
        services.microphone = platform::AuthorizationStatus::authorized;
        // SetUp() destroys the presenter and its panel. A row that makes no new one must find null
        // here, not the old pointer.
        panel = nullptr;
        SetUp();
        // Has to follow SetUp(), which creates a new preferences object.
        preferences->showWidget = c.showWidget;
        c.reach(*this);
        queue.runUntilIdle();
        EXPECT_EQ(shown(), c.shown) << c.name;
        if (panel) {
            EXPECT_EQ(panel->ignoresMouse, c.ignoresMouse) << c.name;
        }
    }
}

TEST_F(PanelFixture, ShowsOnTheScreenUnderThePointerCentredFortyBelowItsWorkArea)
{
    screens = {{QRect(0, 0, 1600, 1000), QRect(0, 30, 1600, 970)},
               {QRect(1600, 0, 1280, 1024), QRect(1600, 24, 1280, 1000)}};
    mouse = QPoint(2000, 600);
    startListening();
    EXPECT_EQ(panel->frame().topLeft(), QPoint(1600 + 640 - 210, 24 + 40));
}

TEST_F(PanelFixture, PointerOffEveryScreenUsesTheMainScreenOrLeavesThePanel)
{
    screens = {{QRect(0, 0, 1000, 800), QRect(0, 0, 1000, 800)}, {QRect(1000, 0, 1000, 800), QRect(1000, 20, 1000, 780)}};
    mainScreenIndex = 1;
    mouse = QPoint(-50, -50);
    startListening();
    EXPECT_EQ(panel->frame().topLeft(), QPoint(1500 - 210, 60));

    // With neither a screen under the pointer nor a main screen there is no origin to give, so the
    // result is empty.
    const auto origin = OverlayPanelPresenter::panelOrigin(QSize(420, 380), QPoint(-5, -5), screens, std::nullopt);
    EXPECT_FALSE(origin.has_value());
}

TEST_F(PanelFixture, ARemovedScreenMovesThePanelToARemainingOne)
{
    screens = {{QRect(0, 0, 1000, 800), QRect(0, 0, 1000, 800)}, {QRect(1000, 0, 1000, 800), QRect(1000, 0, 1000, 800)}};
    mouse = QPoint(1500, 300);
    startListening();
    ASSERT_EQ(panel->frame().topLeft(), QPoint(1290, 40));
    ASSERT_TRUE(screensChanged);

    // A change that leaves the panel on a screen moves nothing.
    mouse = QPoint(200, 200);
    // The pointer is now on the first screen, but the panel at x 1290 to 1710 still lies on the
    // second, so it does not follow the pointer.
    screensChanged();
    queue.runUntilIdle();
    EXPECT_EQ(panel->frame().topLeft(), QPoint(1290, 40));

    screens.removeLast();
    screensChanged();
    queue.runUntilIdle();
    // Only the first screen is left, and its middle of 500 less 210 gives 290.
    EXPECT_EQ(panel->frame().topLeft(), QPoint(500 - 210, 40));
}

TEST_F(PanelFixture, KeeperShowsThePanelAgainAfterTheGracePeriod)
{
    startListening();
    queue.advance(0.3);
    panel->disturb(true); // hidden by someone else while still fresh
    queue.advance(0.1);   // first tick at 0.4 s: within the 0.5 s grace, left alone
    EXPECT_FALSE(shown());
    queue.advance(0.4); // tick at 0.8 s
    EXPECT_TRUE(shown());
    queue.advance(1);
    EXPECT_EQ(panel->alphaValue(), 1);

    panel->disturb(false); // made transparent
    queue.advance(0.4);
    EXPECT_TRUE(panels.events.count("fade 1 0.12") >= 1);
    // Longer than the 0.12 s fade, so it has finished even if the keeper's tick came at the very
    // end of the previous wait.
    queue.advance(0.2);
    EXPECT_EQ(panel->alphaValue(), 1);
}

TEST_F(PanelFixture, KeeperStopsItselfAtItsFirstTickOnceThePanelIsUnwanted)
{
    startListening();
    ASSERT_TRUE(presenter->hasVisibilityKeeper());
    // Changed without any session event, so the keeper has to find out by itself at its tick 0.4 s
    // after the show.
    preferences->showWidget = false;
    queue.advance(0.4);
    EXPECT_FALSE(presenter->hasVisibilityKeeper());
}

TEST_F(PanelFixture, APanelThatDoesNotAppearIsRebuiltOnceAndShown)
{
    panels.refuseToShow = {1};
    startListening();
    EXPECT_EQ(panels.made, 2);
    EXPECT_TRUE(shown());
    // The refusing panel is ordered out before its replacement comes to the front, and it never
    // gets a fade.
    EXPECT_EQ(panels.events.mid(0, 3), (QStringList{"front 1", "out 1", "front 2"}));
    EXPECT_EQ(panel->frame().topLeft(), QPoint(590, 40));
}

TEST_F(PanelFixture, NoHostNoPanelAndTheSessionRunsAsBefore)
{
    auto voice = std::make_unique<FakeVoiceCapture>(log);
    OverlayPanelController bare(std::move(voice), services.make(), preferences);
    // Every host function is empty here. Declared after the controller, so it is destroyed before
    // it.
    OverlayPanelPresenter hostless(bare, preferences, OverlayPanelHost{});
    bare.toggleDictation();
    queue.advance(1);
    EXPECT_TRUE(bare.state().isListening());
    EXPECT_EQ(hostless.panel(), nullptr);
    EXPECT_FALSE(hostless.hasVisibilityKeeper());
}

// A presenter made while a session already records shows the panel at once.
TEST_F(PanelFixture, APresenterMadeDuringASessionShowsThePanelAtOnce)
{
    presenter.reset();
    startListening();
    ASSERT_EQ(panels.made, 0);
    presenter = std::make_unique<OverlayPanelPresenter>(*controller, preferences, host());
    // Checked without running the queue, so the constructor itself has to do the showing.
    EXPECT_TRUE(shown());
    EXPECT_TRUE(presenter->hasVisibilityKeeper());
}

// The session outlives its presenter: fades and keeper ticks still queued then do nothing, and
// the session goes on by itself.
TEST_F(PanelFixture, ThePresenterGoesFirstAndLeavesNothingBehind)
{
    startListening();
    queue.advance(1);
    controller->dismiss(); // a fade-out under way
    presenter.reset();
    queue.advance(2);
    startListening();
    queue.advance(1);
    EXPECT_TRUE(controller->state().isListening());
    // The second dictation made no panel. The count is checked because the panel pointer is no
    // longer valid once its presenter is gone.
    EXPECT_EQ(panels.made, 1);
}

} // namespace
