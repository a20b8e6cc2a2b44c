// The Settings window's content offscreen: labels for stored, absent and unknown values, the
// model menu's labels and disabled items, picking a model or a language, the unreachable note,
// the switches bound to their keys, Accessibility polling on the virtual clock, the Advanced
// row and the height reports.
#include "app/AppSettingsSessionPreferences.h"
#include "app/OverlayPanelController.h"
#include "app/SessionDoubles.h"
#include "ui/ApplicationAppearance.h"
#include "doubles/FakeAccessibilityTrust.h"
#include "doubles/FakeKeyEventSource.h"
#include "doubles/FakePortListeners.h"
#include "doubles/FakeSpeechRecognizerCatalog.h"
#include "doubles/InMemoryUserDefaults.h"
#include "doubles/VirtualMainQueue.h"
#include "settings/AppSettings.h"
#include "speechservice/LocalASRSidecarClient.h"
#include "speechservice/ServiceContactRecord.h"
#include "support/ServiceClientDriving.h"
#include "support/TemporaryDataFolder.h"
#include "support/ViewRendering.h"
#include "transcription/TranscriptionReadiness.h"
#include "ui/controls/HoverPillButton.h"
#include "ui/controls/MenuRow.h"
#include "ui/controls/MonoSwitchRow.h"
#include "ui/controls/RecordControlButton.h"
#include "ui/controls/ResetStatusView.h"
#include "ui/controls/SettingsSection.h"
#include "ui/settings/PreferencesView.h"

#include <algorithm>
#include <cstdlib>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

// Leaves an empty file at the path. The parent folders are made first because QFile::open creates
// a file but not the folders above it. WriteOnly truncates, so a file already there ends up empty
// too, and the local QFile closes it on return.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
}

// Members are built in the order declared and destroyed in reverse. The doubles stand above the
// overlay, so they are in place while it is built, and the log comes before the services and the
// voice capture that take a reference to it. Keep that order when adding members.
struct PreferencesTest : ::testing::Test {
    VirtualMainQueue queue;
    InMemoryUserDefaults defaults;
    FakeAccessibilityTrust trust;
    FakeSpeechRecognizerCatalog catalog;
    TemporaryDataFolder data;
    SessionEventLog log;
    FakeSessionServices services{log};
    OverlayPanelController overlay{std::make_unique<FakeVoiceCapture>(log), services.make(),
                                   std::make_shared<AppSettingsSessionPreferences>()};
    // Each height reported by a view from make(), oldest first, so back() is the current one.
    // Tests clear it to look at the reports of a single step.
    std::vector<double> heights;
    // This flag and the status below are read through the job's lambdas at the moment the view
    // asks. A test sets both first and then calls jobChanged() to make the view read them again.
    bool resetting = false;
    QString status;
    // Empty until a view registers through observe, and calling an empty std::function throws, so
    // make() has to come first.
    std::function<void()> jobChanged;
    int resetRequests = 0;

    // US English is the only locale with a built-in model here. Tests that store "fr", "de" or
    // "ko" therefore get the label "Built-in (no model for this language)" without further setup.
    PreferencesTest()
    {
        catalog.setSupportedLocales({"en-US"});
        catalog.setOnDeviceLocales({"en-US"});
    }
    // The appearance belongs to the whole application, not to a view. Tests that loop over dark
    // and light can end in light, so dark is put back for whichever test runs next.
    void TearDown() override { ApplicationAppearance::apply(true); }

    // Lays out the files by which a local model counts as downloaded, inside the temporary data
    // folder. The service's Python is put there whichever models are asked for, the weights only
    // for those asked for. The files are empty: their presence is enough to enable the menu items.
    // Tests call this before make(), so the view finds them at its first appearance.
    void installModel(bool parakeet, bool whisper)
    {
        const QString support = QDir(data.path()).filePath("vantu dictate");
        touch(support + "/asr-service/.venv/bin/python");
        if (parakeet)
            touch(support + "/models/hub/models--mlx-community--parakeet-tdt-0.6b-v3/snapshots/r1/model.safetensors");
        if (whisper)
            touch(support + "/models/hub/models--Systran--faster-whisper-small/snapshots/r1/model.bin");
    }
    // Builds a view wired to the fixture's fields, then shows and renders it, so the work of the
    // first appearance, the layout and the first height report are done when a test gets it. The
    // lambdas capture the fixture and the overlay is passed as a plain pointer, so the view must
    // not outlive the test.
    std::unique_ptr<PreferencesView> make()
    {
        PreferencesView::ResetJob job;
        job.isResetting = [this] { return resetting; };
        job.statusText = [this] { return status; };
        // The QObject that would bound the callback's lifetime is ignored. Nothing clears
        // jobChanged when a view goes away, so call it only while the view that registered last
        // still exists.
        job.observe = [this](QObject*, std::function<void()> changed) { jobChanged = std::move(changed); };
        job.confirmAndReset = [this] { ++resetRequests; };
        auto view = std::make_unique<PreferencesView>(
            &overlay, [this](double h) { heights.push_back(h); }, job);
        view->show();
        viewtest::render(*view);
        return view;
    }
    // Texts in menu order. The enabled flags are appended, not replaced, so pass an empty list:
    // then flag i belongs to text i.
    static QStringList menuTexts(MenuRow* row, QList<bool>* enabled = nullptr)
    {
        QStringList texts;
        for (QAction* action : row->menu()->actions()) {
            texts << action->text();
            if (enabled)
                *enabled << action->isEnabled();
        }
        return texts;
    }
    // Finds the first item whose text matches exactly, or returns null. Callers trigger the result
    // directly, so the label they pass must be the one the menu shows at that moment, including
    // any "not downloaded" ending.
    static QAction* menuItem(MenuRow* row, const QString& text)
    {
        for (QAction* action : row->menu()->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }
};

TEST_F(PreferencesTest, AbsentAndUnknownStoredValuesShowTheDefaultsAndWriteNothing)
{
    // An invalid QVariant stands for a key that is absent from the store.
    struct Case {
        QVariant key, language, model, delay;
        const char* keyLabel;
        const char* languageLabel;
        const char* closeLabel;
    };
    // In order: nothing stored; known values, where a delay of 0 reads "Don't close"; values that
    // are not offered; and known values again. In the third row a stored delay of 42 shows as "3
    // seconds", the same as no value.
    const Case cases[] = {
        {{}, {}, {}, {}, "Control (Ctrl) × 2", "English", "3 seconds"},
        {"shift", "ko", "whisperLocal", qlonglong(0), "Shift × 2", "Korean", "Don't close"},
        {"hyper", "xx", "gpt", qlonglong(42), "Control (Ctrl) × 2", "English", "3 seconds"},
        {"fn", "de", "appleOnDevice", qlonglong(1), "Fn × 2", "German", "1 second"},
    };
    for (const Case& c : cases) {
        const std::pair<QString, QVariant> stored[] = {{AppSettings::Keys::triggerKey, c.key},
                                                       {AppSettings::Keys::selectedLanguage, c.language},
                                                       {AppSettings::Keys::transcriptionModel, c.model},
                                                       {AppSettings::Keys::autoCloseDelay, c.delay}};
        // One store serves all the cases, so an absent value has to be removed explicitly or the
        // previous case's value would still be there.
        for (const auto& [key, value] : stored) {
            if (value.isValid())
                defaults.setObject(key, value);
            else
                defaults.removeObject(key);
        }
        // Built without make() and never shown, with no height callback and an empty job. What is
        // checked is the reading of stored values alone, apart from what a first appearance may
        // write.
        PreferencesView view(&overlay, {}, {});
        EXPECT_EQ(view.keyRow()->value(), QString::fromUtf8(c.keyLabel));
        EXPECT_EQ(view.languageRow()->value(), QString::fromUtf8(c.languageLabel));
        EXPECT_EQ(view.closeRow()->value(), QString::fromUtf8(c.closeLabel));
        // The store must hold just what the case put there: "hyper" stays "hyper" although the row
        // shows Control. Two invalid variants compare equal, so the first case also fails if a
        // default is written for an absent key.
        EXPECT_EQ(defaults.object(AppSettings::Keys::triggerKey), c.key);
        EXPECT_EQ(defaults.object(AppSettings::Keys::autoCloseDelay), c.delay);
    }
}

TEST_F(PreferencesTest, AFreshInstallShowsTheLocalModelsNotDownloadedAndDisabled)
{
    // No language is stored, so English applies, and the catalog has a model for it. No model
    // files exist in the data folder, which leaves the built-in item as the only one enabled.
    auto view = make();
    QList<bool> enabled;
    EXPECT_EQ(menuTexts(view->modelRow(), &enabled),
              (QStringList{"Built-in (PocketSphinx)", "Parakeet — not downloaded", "Whisper — not downloaded"}));
    EXPECT_EQ(enabled, (QList<bool>{true, false, false}));
    // adoptBestAvailableModel at the first appearance chose the built-in model.
    EXPECT_EQ(view->modelRow()->value(), "Built-in (PocketSphinx)");
}

// Fusion's etched disabled text drew the greyed items once more in the light colour, as bright
// as the enabled item on the dark background.
TEST_F(PreferencesTest, DisabledModelItemsAreDrawnDimmerThanTheEnabledOneInBothAppearances)
{
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // Applied before make(), so that the menu is created and styled in the appearance under
        // test.
        ApplicationAppearance::apply(dark);
        auto view = make();
        QMenu* menu = view->modelRow()->menu();
        const QImage image = viewtest::render(*menu);
        // A point just inside the first item's top left corner, taken as plain background that no
        // text reaches.
        const QColor background = image.pixelColor(menu->actionGeometry(menu->actions().at(0)).topLeft() + QPoint(2, 1));
        // How far the strongest text pixel of an item stands out from the menu's background.
        const auto contrast = [&](QAction* action) {
            // Clipped to the image, since pixelColor is only valid for coordinates inside it.
            const QRect rect = menu->actionGeometry(action) & image.rect();
            int strongest = 0;
            for (int y = rect.top(); y <= rect.bottom(); ++y)
                for (int x = rect.left(); x <= rect.right(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    // The differences of the three channels are added up, giving 0 to 765. White
                    // text on a background of (30, 30, 30) would score 3 × 225 = 675.
                    strongest =
                        std::max(strongest, std::abs(c.red() - background.red()) + std::abs(c.green() - background.green())
                                                + std::abs(c.blue() - background.blue()));
                }
            return strongest;
        };
        const QList<QAction*> items = menu->actions();
        ASSERT_EQ(items.size(), 3);
        ASSERT_TRUE(items[0]->isEnabled());
        const int enabled = contrast(items[0]);
        // A floor for the enabled item. Without it the comparison below could pass in a menu where
        // the enabled text is itself hardly visible.
        EXPECT_GT(enabled, 300);
        for (QAction* disabled : {items[1], items[2]}) {
            ASSERT_FALSE(disabled->isEnabled());
            // The multiplication comes first because 6 / 10 alone is 0 in integers. With an
            // enabled contrast of 600, a disabled item has to stay below 360.
            EXPECT_LT(contrast(disabled), enabled * 6 / 10) << disabled->text().toStdString();
        }
    }
}

TEST_F(PreferencesTest, TheBuiltInLabelSaysWhenTheLanguageHasNoModel)
{
    // French is a language the view knows but the catalog has no locale for. The label is asked
    // for directly, whichever model is selected.
    defaults.setObject(AppSettings::Keys::selectedLanguage, "fr");
    auto view = make();
    EXPECT_EQ(view->modelLabel(TranscriptionModel::appleOnDevice), "Built-in (no model for this language)");
}

TEST_F(PreferencesTest, KoreanMarksParakeetNotForKoreanAndTheModelFollowsTheLanguage)
{
    // Both models are on disk, so when Parakeet is greyed out further down, the language is the
    // reason and not a missing download.
    installModel(true, true);
    defaults.setObject(AppSettings::Keys::transcriptionModel, "parakeetLocal");
    auto view = make();
    EXPECT_EQ(view->modelRow()->value(), "Parakeet (local, NVIDIA/MLX)");
    // trigger() runs the item's handler before it returns, as a pick from the open menu would, so
    // the store can be checked straight away.
    menuItem(view->languageRow(), "Korean")->trigger();
    EXPECT_EQ(defaults.object(AppSettings::Keys::selectedLanguage), "ko");
    EXPECT_EQ(defaults.object(AppSettings::Keys::transcriptionModel), "whisperLocal");
    QList<bool> enabled;
    EXPECT_EQ(menuTexts(view->modelRow(), &enabled),
              (QStringList{"Built-in (no model for this language)", "Parakeet — not for Korean",
                           "Whisper (local, broadest language support)"}));
    // The built-in item stays enabled even when it has no model for the language, whereas Parakeet
    // is disabled for Korean although it is installed.
    EXPECT_EQ(enabled, (QList<bool>{true, false, true}));
}

TEST_F(PreferencesTest, PickingAModelMarksItChosenByTheUserAndStoresIt)
{
    installModel(true, true);
    auto view = make();
    // Cleared after the view has appeared, so the true found below can only come from the pick and
    // not from anything the first appearance stored.
    defaults.removeObject(AppSettings::Keys::modelChosenByUser);
    menuItem(view->modelRow(), "Whisper (local, broadest language support)")->trigger();
    EXPECT_EQ(defaults.object(AppSettings::Keys::modelChosenByUser), true);
    EXPECT_EQ(defaults.object(AppSettings::Keys::transcriptionModel), "whisperLocal");
    EXPECT_EQ(view->modelRow()->value(), "Whisper (local, broadest language support)");
}

TEST(UnreachableNote, ShowsOnlyForTheSelectedLocalModelThatTheReadinessRecordGaveUp)
{
    using M = TranscriptionModel;
    struct Case {
        M stored;
        std::optional<M> readyModel;
        bool isReady;
        bool shown;
    };
    // The note needs three things at once: the stored model is a local one, the readiness record
    // is about that same model, and it is not ready. Each case that hides the note breaks one of
    // them: a ready model, no record, a record about the other model, or the built-in model.
    const Case cases[] = {
        {M::parakeetLocal, M::parakeetLocal, false, true}, {M::whisperLocal, M::whisperLocal, false, true},
        {M::parakeetLocal, M::parakeetLocal, true, false}, {M::parakeetLocal, std::nullopt, false, false},
        {M::parakeetLocal, M::whisperLocal, false, false}, {M::appleOnDevice, M::appleOnDevice, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PreferencesView::unreachableNoteApplies(c.stored, c.readyModel, c.isReady), c.shown)
            << c.stored.rawValue().toStdString();
}

TEST_F(PreferencesTest, TheUnreachableNoteNamesTheModel)
{
    defaults.setObject(AppSettings::Keys::transcriptionModel, "whisperLocal");
    defaults.setObject(AppSettings::Keys::modelChosenByUser, true);
    installModel(true, true);
    auto view = make();
    // The wording can be read even while the note is hidden. Here nothing has failed to answer, so
    // the text names Whisper and the note still does not show.
    EXPECT_EQ(view->unreachableNote(), "Can't reach Whisper right now, so dictation is using the built-in model instead.");
    EXPECT_FALSE(view->showsUnreachableNote());
}

TEST_F(PreferencesTest, APortHeldByAnotherProgramIsNamedInTheNoteNotTheHelpersLocation)
{
    defaults.setObject(AppSettings::Keys::transcriptionModel, "whisperLocal");
    defaults.setObject(AppSettings::Keys::modelChosenByUser, true);
    installModel(true, true);
    const ServiceContactRecord record;
    FakePortListeners table;
    // The current user is 1000 and the listener on port 8721 belongs to user 1001, which is what
    // makes the port count as taken by another program.
    table.setCurrentUserId(1000);
    table.addListener("0.0.0.0", 8721, 1001);
    std::optional<ServiceWarmth> answer;
    // The answer arrives later through the callback, which writes to the local variable by
    // reference. That is why the queue is driven until the variable has a value before the test
    // goes on.
    LocalASRSidecarClient::warmth([&](const ServiceWarmth& w) { answer = w; });
    ASSERT_TRUE(driveServiceClientUntil(queue, [&] { return answer.has_value(); }));
    // Checked before the view is made, because the note's wording depends on this finding. If it
    // were missing, the test would fail here and not on a puzzling text below.
    ASSERT_TRUE(LocalASRSidecarClient::servicePortTakenByAnother());
    auto view = make();
    EXPECT_EQ(view->unreachableNote(),
              "Port 8721 is in use by another program, so Whisper can't run and dictation is using the built-in "
              "model instead.");
}

TEST_F(PreferencesTest, SwitchesShowTheirStoredValuesAndWriteTheirKeys)
{
    // Stored before the view exists. The other keys have nothing stored, so their rows in the
    // table show what a switch displays by default.
    defaults.setObject(AppSettings::Keys::soundEnabled, false);
    auto view = make();
    struct Case {
        const QString& key;
        bool shown;
    };
    const Case cases[] = {
        {AppSettings::Keys::showWidgetEnabled, true},     {AppSettings::Keys::grammarCheckEnabled, false},
        {AppSettings::Keys::autoCopyEnabled, false},      {AppSettings::Keys::autoPasteEnabled, true},
        {AppSettings::Keys::soundEnabled, false},         {AppSettings::Keys::darkAppearanceEnabled, true},
        {AppSettings::Keys::glassBackgroundEnabled, true}};
    for (const Case& c : cases) {
        MonoSwitchRow* row = view->switchRow(c.key);
        ASSERT_NE(row, nullptr) << c.key.toStdString();
        EXPECT_EQ(row->isChecked(), c.shown) << c.key.toStdString();
    }
    // A switch that shows off must not have stored false. The key stays absent until the user
    // clicks.
    EXPECT_FALSE(defaults.object(AppSettings::Keys::grammarCheckEnabled).isValid()) << "showing wrote a value";
    // A click stores the opposite of what the switch shows. Grammar check has no stored value and
    // shows off, so it becomes true; sound goes from a stored false to true.
    view->switchRow(AppSettings::Keys::grammarCheckEnabled)->click();
    EXPECT_EQ(defaults.object(AppSettings::Keys::grammarCheckEnabled), true);
    view->switchRow(AppSettings::Keys::soundEnabled)->click();
    EXPECT_EQ(defaults.object(AppSettings::Keys::soundEnabled), true);
    EXPECT_EQ(view->switchRow(AppSettings::Keys::showWidgetEnabled)->toolTip(), "Show the floating recording widget");
}

TEST_F(PreferencesTest, GrantingAccessibilityShowsGrantedWithinTwoSeconds)
{
    trust.trusted = false;
    auto view = make();
    EXPECT_FALSE(view->accessibilityGranted());
    // isVisibleTo asks whether the button would be visible if the view were, so the answer does
    // not depend on the state of the window itself.
    EXPECT_TRUE(view->grantAccessButton()->isVisibleTo(view.get()));
    EXPECT_EQ(view->grantAccessButton()->toolTip(), "Allow vantu dictate to paste for you");
    trust.trusted = true;
    // Moves the virtual clock and no real time passes. The trust double has changed without
    // telling the view, so only the view's own polling can notice within these two seconds.
    queue.advance(2.0);
    EXPECT_TRUE(view->accessibilityGranted());
    EXPECT_FALSE(view->grantAccessButton()->isVisibleTo(view.get()));
    // Polling has to go on after access was granted, or taking it away again would leave "Granted"
    // on display.
    trust.trusted = false;
    queue.advance(2.0);
    EXPECT_TRUE(view->grantAccessButton()->isVisibleTo(view.get()));
}

TEST_F(PreferencesTest, GrantedStaysReadableAfterTheAppearanceSwitchesWhileTheWindowIsOpen)
{
    for (const bool dark : {true, false}) {
        ApplicationAppearance::apply(dark);
        auto view = make();
        // Switched while the view is already showing, so the label must take new colours; those it
        // was created with are now wrong.
        ApplicationAppearance::apply(!dark);
        viewtest::render(*view);
        QLabel* granted = nullptr;
        // The label is found by its text. findChildren returns hidden labels as well, so finding
        // it does not show that it is visible.
        for (QLabel* label : view->findChildren<QLabel*>())
            if (label->text() == "Granted")
                granted = label;
        ASSERT_NE(granted, nullptr);
        // Light text is expected when the appearance now in force is dark. A view opened in dark
        // has been switched to light, so its label's lightness must be at most 0.5.
        const bool lightText = granted->palette().color(QPalette::WindowText).lightnessF() > 0.5;
        EXPECT_EQ(lightText, !dark) << "the label kept the colour of the appearance it was opened in";
    }
}

TEST_F(PreferencesTest, AdvancedUnfoldsWithAQuarterTurnOverPoint28SecondsAndANewHeightReport)
{
    auto view = make();
    ASSERT_FALSE(heights.empty());
    const double closed = heights.back();
    EXPECT_EQ(view->advancedButton()->toolTip(), "Show advanced settings");
    viewtest::click(*view->advancedButton());
    EXPECT_TRUE(view->isAdvancedOpen());
    // Half of the 0.28 s. The bounds are wide because this test is about the turn being under way,
    // not about its curve.
    queue.advance(0.14);
    EXPECT_GT(view->chevronRotation(), 0.1);
    EXPECT_LT(view->chevronRotation(), 0.9);
    // Brings the total to 0.34 s, past the end, where the rotation must be exactly 1.0, a full
    // quarter turn.
    queue.advance(0.2);
    EXPECT_DOUBLE_EQ(view->chevronRotation(), 1.0);
    EXPECT_EQ(view->advancedButton()->toolTip(), "Hide advanced settings");
    // Rendered again before the last report is compared, so the layout has caught up with the
    // opened section.
    viewtest::render(*view);
    EXPECT_GT(heights.back(), closed);
    EXPECT_TRUE(view->resetButton()->isVisibleTo(view.get()));
}

// The section grows and shrinks with the fade and the slide, over the same 0.28 s, and the
// window hears at the start where the height will end, so that it resizes alongside.
TEST_F(PreferencesTest, AdvancedOpensAndClosesItsHeightTogetherWithTheFade)
{
    auto view = make();
    const double closed = heights.back();
    EXPECT_EQ(view->advancedHeight(), 0);
    viewtest::click(*view->advancedButton());
    // Runs the first opening to its end, so that the full and the open height measured next are
    // final values and not ones from the middle of the animation.
    queue.advance(0.3);
    viewtest::render(*view);
    const int full = view->advancedHeight();
    ASSERT_GT(full, 60) << "three rows";
    const double open = heights.back();
    EXPECT_NEAR(open - closed, full, 1);

    // The section is open at this point, so closing has to be the first round and opening the
    // second.
    for (const bool opening : {false, true}) {
        // Emptied before the click, so front() is the first report this fold makes. It has to be
        // there at once, before the clock moves.
        heights.clear();
        viewtest::click(*view->advancedButton());
        ASSERT_FALSE(heights.empty()) << "the end height is reported at the start";
        EXPECT_NEAR(heights.front(), opening ? open : closed, 1);
        queue.advance(0.14);
        viewtest::render(*view);
        EXPECT_GT(view->advancedHeight(), 0) << (opening ? "opening" : "closing");
        EXPECT_LT(view->advancedHeight(), full) << (opening ? "opening" : "closing");
        // The allowed distance is a tenth of the full height: for a section 100 high, anything
        // from 40 to 60 passes.
        EXPECT_NEAR(view->advancedHeight(), full / 2.0, full * 0.1) << "ease in and out: half way at half time";
        for (double h : heights)
            EXPECT_NEAR(h, opening ? open : closed, 1) << "no report of a height on the way";
        queue.advance(0.2);
        viewtest::render(*view);
        EXPECT_EQ(view->advancedHeight(), opening ? full : 0);
        if (opening) {
            const QImage shown = viewtest::render(*view);
            MonoSwitchRow* dark = view->switchRow(AppSettings::Keys::darkAppearanceEnabled);
            // The row's origin is mapped into the view's coordinates, which are the ones the
            // rendered image uses.
            const QRect row(dark->mapTo(view.get(), QPoint(0, 0)), dark->size());
            const QColor ground = shown.pixelColor(row.left() + 4, row.top() + 2);
            int drawn = 0;
            // Counts pixels whose lightness differs from the row's ground by more than 60 on the 0
            // to 255 scale. A section with the right height but with its rows still faded out
            // would leave too few of them.
            for (int y = row.top(); y <= row.bottom(); ++y)
                for (int x = row.left(); x <= row.right(); ++x)
                    drawn += std::abs(shown.pixelColor(x, y).lightness() - ground.lightness()) > 60 ? 1 : 0;
            EXPECT_GT(drawn, 50) << "the rows are drawn once open";
        }
    }
}

TEST_F(PreferencesTest, WhileAResetRunsTheButtonIsDisabledAndTheStatusShowsWithASpinner)
{
    auto view = make();
    // Asked relative to the direct parent, so the answer is about the status line itself and not
    // about a folded section around it.
    EXPECT_FALSE(view->resetStatus()->isVisibleTo(view->resetStatus()->parentWidget()));
    resetting = true;
    status = "Setting up the speech service…";
    // Stands for the job's own notification. The button, the spinner and the text must all follow
    // from this one call.
    jobChanged();
    EXPECT_FALSE(view->resetButton()->isEnabled());
    EXPECT_TRUE(view->resetStatus()->isShowingIndicator());
    EXPECT_EQ(view->resetStatus()->statusText(), status);
    resetting = false;
    status = "Parakeet and Whisper are ready.";
    jobChanged();
    EXPECT_TRUE(view->resetButton()->isEnabled());
    EXPECT_FALSE(view->resetStatus()->isShowingIndicator());
    // Only possible after the button is enabled again, since click() does nothing on a disabled
    // button. The count of one shows that the click reaches the job once.
    view->resetButton()->click();
    EXPECT_EQ(resetRequests, 1);
}

TEST_F(PreferencesTest, TheColumnIs380WideAndReportsItsHeightOnce)
{
    auto view = make();
    EXPECT_EQ(view->column()->width(), 380);
    ASSERT_FALSE(heights.empty());
    // Taken after make() has reported the first height. The second render changes nothing in the
    // layout, so the count must stay the same.
    const size_t reports = heights.size();
    viewtest::render(*view);
    EXPECT_EQ(heights.size(), reports) << "an unchanged height is not reported again";
}

} // namespace

TEST_F(PreferencesTest, FnIsOfferedOnlyWhereTheKeyboardReportsItOrWhileItIsTheStoredKey)
{
    FakeKeyEventSource keys;
    const QStringList withoutFn{"Control (Ctrl) × 2", "Alt × 2", "Super × 2", "Shift × 2"};
    struct Case {
        bool reported;
        QVariant stored;
        QStringList items;
    };
    // Fn is added at the end of the list. In the third case the keyboard does not report it, but
    // it is the stored key, so the menu must still offer the value its row displays.
    const Case cases[] = {
        {false, {}, withoutFn},
        {true, {}, withoutFn + QStringList{"Fn × 2"}},
        {false, "fn", withoutFn + QStringList{"Fn × 2"}},
    };
    for (const Case& c : cases) {
        keys.functionKeyReported = c.reported;
        if (c.stored.isValid())
            defaults.setObject(AppSettings::Keys::triggerKey, c.stored);
        else
            defaults.removeObject(AppSettings::Keys::triggerKey);
        // Each case gets a new view, made after the flag and the store are set, so the menu
        // reflects that case alone.
        auto view = make();
        EXPECT_EQ(menuTexts(view->keyRow()), c.items) << c.reported << " " << c.stored.toString().toStdString();
    }
}

// The record button's block spans exactly the column the sections fill; the rows' text is in
// the column's 12 px type.
TEST_F(PreferencesTest, TheRecordButtonLinesUpWithTheSectionsAndRowsUseTheColumnsType)
{
    auto view = make();
    auto* record = view->findChild<RecordControlButton*>();
    const QList<SettingsSection*> sections = view->findChildren<SettingsSection*>();
    ASSERT_NE(record, nullptr);
    ASSERT_FALSE(sections.isEmpty());
    // The button's widget is larger than its visible block by a focus margin on each side. The
    // margin is taken off before the edges are compared, otherwise the block would seem to stick
    // out of the column.
    const QRect block =
        QRect(record->mapTo(view.get(), QPoint(0, 0)), record->size())
            .adjusted(MonoButton::focusMargin, MonoButton::focusMargin, -MonoButton::focusMargin, -MonoButton::focusMargin);
    const QRect section(sections.first()->mapTo(view.get(), QPoint(0, 0)), sections.first()->size());
    EXPECT_EQ(block.left(), section.left());
    EXPECT_EQ(block.right(), section.right());
    for (MenuRow* row : {view->keyRow(), view->modelRow()})
        EXPECT_EQ(row->font().pixelSize(), 12);
    EXPECT_EQ(view->switchRow(AppSettings::Keys::soundEnabled)->font().pixelSize(), 12);
}

// The longest value the model row shows, the built-in model without the language's model,
// is shown whole, not cut short.
TEST_F(PreferencesTest, TheLongestModelLabelIsShownWhole)
{
    // German has no locale in the catalog, which gives the built-in model its longer label.
    defaults.setObject(AppSettings::Keys::selectedLanguage, "de");
    defaults.setObject(AppSettings::Keys::transcriptionModel, "appleOnDevice");
    auto view = make();
    const QString label = view->modelRow()->value();
    ASSERT_EQ(label, "Built-in (no model for this language)");
    // Looks at the strings actually painted. value() returns the whole label even if the row cuts
    // it short, whereas a shortened label would be painted as a different string and not match.
    const QStringList painted = viewtest::paintedTexts(*view->modelRow());
    EXPECT_TRUE(painted.contains(label)) << painted.join('|').toStdString();
}
