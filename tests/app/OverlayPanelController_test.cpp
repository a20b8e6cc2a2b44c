// The dictation session on the virtual clock: every transition of the session state, with the
// timing of cues, microphone and time-out, and what reaches the history, clipboard and paste.
#include "app/OverlayPanelController.h"
#include "app/OverlayPanelPresenter.h"
#include "app/SessionDoubles.h"
#include "doubles/VirtualMainQueue.h"
#include "platform/KeyCodes.h"

#include <gtest/gtest.h>

#include <variant>

namespace {

using platform::AuthorizationStatus;
using Preferences = FakeSessionPreferences;

// Everything one session needs, on a clock that moves when a test says so. Members are destroyed
// in reverse order, so the controller goes before the services, the log and the queue it works
// with. A test prepares services and preferences, calls create(), then drives the session with
// run().
struct SessionFixture {
    VirtualMainQueue queue;
    SessionEventLog log;
    // Takes the log, so the log has to be declared above it. The fake capture gets the same log,
    // which puts the calls of both into one ordered list.
    FakeSessionServices services{log};
    // Shared with the controller, so a test can still change a setting after create().
    std::shared_ptr<Preferences> preferences = std::make_shared<Preferences>();
    // Owned by the controller: null until create() and valid as long as the controller lives.
    FakeVoiceCapture* capture = nullptr;
    std::unique_ptr<OverlayPanelController> controller;
    // The states announced since create(), in order. The idle state a session begins in is not
    // among them, as the connection is made after the controller is built.
    QList<WidgetState> published;

    // Separate from construction so that a test can prepare the fakes before the controller is
    // built from them.
    void create()
    {
        auto voice = std::make_unique<FakeVoiceCapture>(log);
        // The plain pointer is taken first, as the move leaves voice empty.
        capture = voice.get();
        controller = std::make_unique<OverlayPanelController>(std::move(voice), services.make(), preferences);
        // The lambda keeps this, so the fixture must stay where it was created while the
        // controller lives.
        QObject::connect(controller.get(), &OverlayPanelController::stateChanged,
                         [this](const WidgetState& s) { published << s; });
    }
    const WidgetState& state() const { return controller->state(); }
};

// One step of a scripted session.
struct Toggle {};
// Closes whatever the session is doing, whereas a Toggle acts on the current state and may start
// or finish a recording.
struct Dismiss {};
// Moves the virtual clock; no real time passes, so Wait{3600} does not hold up the run.
struct Wait {
    double seconds;
};
// Answers the stop() that has waited longest, which after a dismissal can belong to an earlier
// session.
struct Transcript {
    QString text;
};
// Sets the recorder's seconds directly, without moving the clock. They decide the recording limit,
// reached at 300, and the length of the processing time-out.
struct Recorded {
    int seconds;
};
// The system's answer to a permission request; the request has to be open when the step runs.
struct AnswerPermissions {
    bool granted;
};
using Step = std::variant<Toggle, Dismiss, Wait, Transcript, Recorded, AnswerPermissions>;

// Carries out one step and then the work that is due at the current time. Work planned for later
// stays queued: a Toggle with sound on leaves the microphone start waiting until a Wait has moved
// the clock by 0.185 s.
void run(SessionFixture& f, const Step& step)
{
    std::visit(
        [&f](const auto& s) {
            using T = std::decay_t<decltype(s)>;
            // Chosen at compile time from the step's type, so s.text is compiled just for
            // Transcript and s.seconds just for the steps that have it.
            if constexpr (std::is_same_v<T, Toggle>)
                f.controller->toggleDictation();
            else if constexpr (std::is_same_v<T, Dismiss>)
                f.controller->dismiss();
            else if constexpr (std::is_same_v<T, Wait>)
                f.queue.advance(s.seconds);
            else if constexpr (std::is_same_v<T, Transcript>)
                ASSERT_TRUE(f.capture->answer(s.text)) << "no stop() waits for a text";
            else if constexpr (std::is_same_v<T, Recorded>)
                f.capture->setElapsedSeconds(s.seconds);
            else if constexpr (std::is_same_v<T, AnswerPermissions>) {
                // A failed ASSERT leaves the lambda, not the test: the remaining steps still run,
                // and their failures are reported as well.
                ASSERT_TRUE(f.services.pendingPermissionAnswer);
                // The slot is emptied before the call, so a second AnswerPermissions without a new
                // request fails the check above instead of answering twice.
                auto answer = std::exchange(f.services.pendingPermissionAnswer, nullptr);
                answer(s.granted);
            }
            f.queue.runUntilIdle();
        },
        step);
}

// One row of the transition table. The rows fill it by position, and the two statuses and the two
// flags have neighbours of the same type, so a swapped pair compiles without complaint.
struct TransitionCase {
    // Becomes part of the test's name, so it must be unique in the table and hold just letters,
    // digits and underscores.
    const char* name;
    // Changes to the default preferences.
    std::function<void(Preferences&)> settings;
    // Both statuses decide the first Toggle: in the table one refusal is enough for the permission
    // card, and one undetermined status, even beside a denied one, makes the session ask first.
    AuthorizationStatus speech = AuthorizationStatus::authorized;
    AuthorizationStatus microphone = AuthorizationStatus::authorized;
    // False makes automatic pasting impossible: the text is copied instead and the card explains
    // why.
    bool trusted = true;
    // Goes to the fake capture after create(), unlike the three fields above, which go to the
    // services before it.
    bool microphoneStarts = true;
    QList<Step> steps;
    // Compared by case name, text and copy mark separately, so a failing row shows which of the
    // three is off.
    WidgetState expected;
    // The session's calls in order; the start of a session (cue, microphone, meters) is
    // common to most cases and is only checked where it matters.
    QStringList expectedEvents;
};

// GoogleTest finds this through the type's namespace and prints the name; without it a failing row
// would be shown as raw bytes.
void PrintTo(const TransitionCase& c, std::ostream* out) { *out << c.name; }

// Toggle, wait for the microphone behind the start cue, record, toggle, let the stop cue play.
const QList<Step> recordAndFinish = {Toggle{}, Wait{0.185}, Recorded{4}, Toggle{}, Wait{0.2 + 0.08}};
// The session marks the dictation in progress once the microphone runs, and over once its
// answer arrives.
const QStringList startAndFinish = {"startCue", "micStart", "dictationInProgress=true", "stopCapture", "stopCue", "stop"};

const QString hello = QStringLiteral("hello world");

class SessionTransitionTest : public ::testing::TestWithParam<TransitionCase> {};

// The steps run one after another on a fresh fixture, so a row does not depend on the ones before
// it and can be run alone.
TEST_P(SessionTransitionTest, EndsInTheExpectedStateAfterTheExpectedCalls)
{
    const TransitionCase& c = GetParam();
    SessionFixture f;
    // Rows written with {} hold an empty std::function, and calling one throws.
    if (c.settings)
        c.settings(*f.preferences);
    f.services.speech = c.speech;
    f.services.microphone = c.microphone;
    f.services.trusted = c.trusted;
    f.create();
    // Has to follow create(), since capture is null before it.
    f.capture->startSucceeds = c.microphoneStarts;

    for (const Step& step : c.steps)
        run(f, step);

    EXPECT_EQ(f.state().caseName(), c.expected.caseName());
    EXPECT_EQ(f.state().text(), c.expected.text());
    EXPECT_EQ(f.state().wasAutoCopied(), c.expected.wasAutoCopied());
    // The whole list is compared, so an extra call, a lacking one or a changed order fails the
    // row.
    EXPECT_EQ(f.log.events, c.expectedEvents);
}

// What closing a result card logs. The copy monitor is taken away first. stop() is called although
// the recording is long over, so the fake capture then has one more call waiting for an answer.
const QStringList dismissed = {"copyMonitor-", "releaseCues", "stop", "dictationInProgress=false"};
// The same closing when no result card was shown and so no monitor was added, as after a dismissal
// while listening or processing. The permission card has no monitor either.
const QStringList dismissedWithoutMonitor = {"releaseCues", "stop", "dictationInProgress=false"};

INSTANTIATE_TEST_SUITE_P(
    Transitions, SessionTransitionTest,
    ::testing::Values(
        TransitionCase{"IdleToListeningWhenAuthorised", {}, AuthorizationStatus::authorized,
                       AuthorizationStatus::authorized, true, true, {Toggle{}, Wait{0.185}},
                       WidgetState::listening(), {"startCue", "micStart", "dictationInProgress=true"}},
        TransitionCase{"MicrophoneWaitsForTheStartCue", {}, AuthorizationStatus::authorized,
                       AuthorizationStatus::authorized, true, true, {Toggle{}, Wait{0.184}},
                       WidgetState::listening(), {"startCue"}},
        TransitionCase{"SoundOffStartsTheMicrophoneAtOnce", [](Preferences& p) { p.sound = false; },
                       AuthorizationStatus::authorized, AuthorizationStatus::authorized, true, true,
                       {Toggle{}}, WidgetState::listening(), {"micStart", "dictationInProgress=true"}},
        TransitionCase{"IdleToPermissionNeededWhenDenied", {}, AuthorizationStatus::authorized,
                       AuthorizationStatus::denied, true, true, {Toggle{}},
                       WidgetState::permissionNeeded(), {}},
        TransitionCase{"UndeterminedStaysIdleWhileAsking", {}, AuthorizationStatus::notDetermined,
                       AuthorizationStatus::authorized, true, true, {Toggle{}}, WidgetState::idle(),
                       {"requestPermissions"}},
        TransitionCase{"UndeterminedThenGranted", {}, AuthorizationStatus::notDetermined,
                       AuthorizationStatus::notDetermined, true, true,
                       {Toggle{}, AnswerPermissions{true}, Wait{0.185}}, WidgetState::listening(),
                       {"requestPermissions", "startCue", "micStart", "dictationInProgress=true"}},
        TransitionCase{"UndeterminedThenRefused", {}, AuthorizationStatus::denied,
                       AuthorizationStatus::notDetermined, true, true, {Toggle{}, AnswerPermissions{false}},
                       WidgetState::permissionNeeded(), {"requestPermissions"}},
        TransitionCase{"PermissionCardToggleDismisses", {}, AuthorizationStatus::restricted,
                       AuthorizationStatus::authorized, true, true, {Toggle{}, Toggle{}}, WidgetState::idle(),
                       dismissedWithoutMonitor},
        TransitionCase{"QuickSecondToggleDuringTheCueWait", {}, AuthorizationStatus::authorized,
                       AuthorizationStatus::authorized, true, true, {Toggle{}, Wait{0.1}, Toggle{}, Wait{1}},
                       WidgetState::idle(), QStringList{"startCue"} + dismissedWithoutMonitor},
        TransitionCase{"ToggleAfterTheMicrophoneStartedProcesses", {}, AuthorizationStatus::authorized,
                       AuthorizationStatus::authorized, true, true,
                       {Toggle{}, Wait{0.185}, Toggle{}}, WidgetState::processing(),
                       {"startCue", "micStart", "dictationInProgress=true", "stopCapture"}},
        TransitionCase{"StopCueAfterPointTwoSecondsThenTranscribe", {}, AuthorizationStatus::authorized,
                       AuthorizationStatus::authorized, true, true,
                       {Toggle{}, Wait{0.185}, Toggle{}, Wait{0.2}, Wait{0.079}}, WidgetState::processing(),
                       {"startCue", "micStart", "dictationInProgress=true", "stopCapture", "stopCue"}},
        TransitionCase{"RecordingLimitFinishesLikeAToggle", {}, AuthorizationStatus::authorized,
                       AuthorizationStatus::authorized, true, true,
                       {Toggle{}, Wait{0.185}, Recorded{299}, Recorded{300}, Wait{0.28}},
                       WidgetState::processing(), startAndFinish},
        TransitionCase{"MicrophoneFailureShowsItsMessage", {}, AuthorizationStatus::authorized,
                       AuthorizationStatus::authorized, true, false, {Toggle{}, Wait{0.185}},
                       WidgetState::result(OverlayPanelController::microphoneFailureMessage(), false),
                       {"startCue", "micStart", "releaseCues", "copyMonitor+"}},
        TransitionCase{"ToggleWhileProcessingChangesNothing", {}, AuthorizationStatus::authorized,
                       AuthorizationStatus::authorized, true, true, recordAndFinish + QList<Step>{Toggle{}},
                       WidgetState::processing(), startAndFinish},
        TransitionCase{"TranscriptWithCardPastesPreservingClipboard", {}, AuthorizationStatus::authorized,
                       AuthorizationStatus::authorized, true, true,
                       recordAndFinish + QList<Step>{Transcript{"  hello world \n"}},
                       WidgetState::result(hello, false),
                       startAndFinish
                           + QStringList{"dictationInProgress=false", "releaseCues", "history:hello world", "pastePreserving:hello world",
                                         "copyMonitor+"}},
        TransitionCase{"AutoCopyAndPasteLeavesTheTextOnTheClipboard", [](Preferences& p) { p.autoCopy = true; },
                       AuthorizationStatus::authorized, AuthorizationStatus::authorized, true, true,
                       recordAndFinish + QList<Step>{Transcript{hello}}, WidgetState::result(hello, true),
                       startAndFinish
                           + QStringList{"dictationInProgress=false", "releaseCues", "history:hello world", "clipboard:hello world", "paste",
                                         "copyMonitor+"}},
        TransitionCase{"AutoCopyWithoutPasteOnlyCopies",
                       [](Preferences& p) {
                           // Copying alone: the card carries the copy mark, and the log has a
                           // clipboard entry but no paste entry.
                           p.autoCopy = true;
                           p.autoPaste = false;
                       },
                       AuthorizationStatus::authorized, AuthorizationStatus::authorized, true, true,
                       recordAndFinish + QList<Step>{Transcript{hello}}, WidgetState::result(hello, true),
                       startAndFinish
                           + QStringList{"dictationInProgress=false", "releaseCues", "history:hello world", "clipboard:hello world",
                                         "copyMonitor+"}},
        TransitionCase{"SkipWidgetDeliversAndDismisses",
                       [](Preferences& p) { p.closeDelay = AutoCloseDelay::skipWidget; },
                       AuthorizationStatus::authorized, AuthorizationStatus::authorized, true, true,
                       recordAndFinish + QList<Step>{Transcript{hello}}, WidgetState::idle(),
                       startAndFinish
                           + QStringList{"dictationInProgress=false", "releaseCues", "history:hello world", "pastePreserving:hello world"}
                           + dismissedWithoutMonitor},
        TransitionCase{"WidgetOffDeliversAndDismisses", [](Preferences& p) { p.showWidget = false; },
                       AuthorizationStatus::authorized, AuthorizationStatus::authorized, true, true,
                       recordAndFinish + QList<Step>{Transcript{hello}}, WidgetState::idle(),
                       startAndFinish
                           + QStringList{"dictationInProgress=false", "releaseCues", "history:hello world", "pastePreserving:hello world"}
                           + dismissedWithoutMonitor},
        TransitionCase{"AutoPasteWithoutTrustCopiesAndExplains", {}, AuthorizationStatus::authorized,
                       AuthorizationStatus::authorized, false, true,
                       recordAndFinish + QList<Step>{Transcript{hello}},
                       WidgetState::result(OverlayPanelController::noAccessibilityMessage(), true),
                       startAndFinish
                           + QStringList{"dictationInProgress=false", "releaseCues", "history:hello world", "clipboard:hello world",
                                         "copyMonitor+"}},
        TransitionCase{"BlankTranscriptWithCardSaysNoSpeech", {}, AuthorizationStatus::authorized,
                       AuthorizationStatus::authorized, true, true,
                       recordAndFinish + QList<Step>{Transcript{" \n\t "}},
                       WidgetState::result(OverlayPanelController::noSpeechMessage(), false),
                       startAndFinish + QStringList{"dictationInProgress=false", "releaseCues", "copyMonitor+"}},
        TransitionCase{"BlankTranscriptWithSkipWidgetDismissesSilently",
                       [](Preferences& p) { p.closeDelay = AutoCloseDelay::skipWidget; },
                       AuthorizationStatus::authorized, AuthorizationStatus::authorized, true, true,
                       recordAndFinish + QList<Step>{Transcript{"\n"}}, WidgetState::idle(),
                       startAndFinish + QStringList{"dictationInProgress=false"} + dismissedWithoutMonitor},
        TransitionCase{"EngineMessageIsShownNeverLoggedOrPasted", [](Preferences& p) { p.autoCopy = true; },
                       AuthorizationStatus::authorized, AuthorizationStatus::authorized, true, true,
                       recordAndFinish + QList<Step>{Transcript{"⚠️ The recogniser failed."}, Wait{4.9}},
                       WidgetState::result("⚠️ The recogniser failed.", false),
                       startAndFinish + QStringList{"dictationInProgress=false", "releaseCues", "copyMonitor+"}},
        TransitionCase{"TimeOutShowsItsMessageAndDropsTheLateAnswer", {}, AuthorizationStatus::authorized,
                       AuthorizationStatus::authorized, true, true,
                       {Toggle{}, Wait{0.185}, Recorded{10}, Toggle{}, Wait{24.99}, Wait{0.01},
                        Transcript{hello}},
                       WidgetState::result(OverlayPanelController::timeoutMessage(), false),
                       startAndFinish
                           + QStringList{"dictationInProgress=false", "releaseCues", "copyMonitor+"}},
        TransitionCase{"DismissWhileProcessingDropsTheLateTranscript", {}, AuthorizationStatus::authorized,
                       AuthorizationStatus::authorized, true, true,
                       recordAndFinish + QList<Step>{Dismiss{}, Transcript{hello}, Wait{200}},
                       WidgetState::idle(), startAndFinish + dismissedWithoutMonitor},
        TransitionCase{"ResultToggleDismisses", {}, AuthorizationStatus::authorized,
                       AuthorizationStatus::authorized, true, true,
                       recordAndFinish + QList<Step>{Transcript{hello}, Toggle{}}, WidgetState::idle(),
                       startAndFinish
                           + QStringList{"dictationInProgress=false", "releaseCues", "history:hello world", "pastePreserving:hello world",
                                         "copyMonitor+"}
                           + dismissed},
        TransitionCase{"ResultClosesAfterTheDelay", [](Preferences& p) { p.closeDelay = AutoCloseDelay::twoSeconds; },
                       AuthorizationStatus::authorized, AuthorizationStatus::authorized, true, true,
                       recordAndFinish + QList<Step>{Transcript{hello}, Wait{2}}, WidgetState::idle(),
                       startAndFinish
                           + QStringList{"dictationInProgress=false", "releaseCues", "history:hello world", "pastePreserving:hello world",
                                         "copyMonitor+"}
                           + dismissed},
        TransitionCase{"ResultStaysOneTickBeforeTheDelay",
                       [](Preferences& p) { p.closeDelay = AutoCloseDelay::twoSeconds; },
                       AuthorizationStatus::authorized, AuthorizationStatus::authorized, true, true,
                       recordAndFinish + QList<Step>{Transcript{hello}, Wait{1.999}},
                       WidgetState::result(hello, false),
                       startAndFinish
                           + QStringList{"dictationInProgress=false", "releaseCues", "history:hello world", "pastePreserving:hello world",
                                         "copyMonitor+"}},
        TransitionCase{"OffNeverClosesTheCard",
                       [](Preferences& p) { p.closeDelay = AutoCloseDelay::off; }, AuthorizationStatus::authorized,
                       AuthorizationStatus::authorized, true, true,
                       recordAndFinish + QList<Step>{Transcript{hello}, Wait{3600}},
                       WidgetState::result(hello, false),
                       startAndFinish
                           + QStringList{"dictationInProgress=false", "releaseCues", "history:hello world", "pastePreserving:hello world",
                                         "copyMonitor+"}}),
    [](const ::testing::TestParamInfo<TransitionCase>& info) { return std::string(info.param.name); });

// A busy machine's recogniser still working through a 30 s dictation's backlog when the
// time-out comes: the session waits on (looking again every 5 s) and delivers the whole text;
// once the recogniser stops making progress, the next look ends the session with the time-out.
TEST(OverlayPanelControllerTest, TheProcessingTimeOutWaitsWhileTheRecogniserCatchesUp)
{
    // Both endings start from the same backlog: one where the text arrives after all, one where
    // progress stops.
    for (const bool answers : {true, false}) {
        SessionFixture f;
        f.create();
        // Recorded{30} sets the time-out to 20 + 30 / 2 = 35 s, and Wait{0.28} takes the session
        // past the stop cue to the stop() that waits for an answer.
        for (const Step& step : QList<Step>{Toggle{}, Wait{0.185}, Recorded{30}, Toggle{}, Wait{0.28}})
            run(f, step);
        f.capture->catchingUp = true;
        // With 5 s between looks, this covers the time-out at 35 s and the looks at 40, 45 and 50
        // s, which find the recogniser still at work. The 0.28 s already passed puts the clock a
        // little beyond the last of them.
        f.queue.advance(35.0 + 3 * OverlayPanelController::catchUpRecheckInterval);
        ASSERT_TRUE(f.state().isProcessing()) << "the time-out cut off a recogniser that is catching up";
        if (answers) {
            // The answer comes about 15 s after the time-out would have ended the session and is
            // still delivered in full.
            f.capture->catchingUp = false;
            ASSERT_TRUE(f.capture->answer(hello));
            f.queue.runUntilIdle();
            EXPECT_EQ(f.state().text(), hello);
            EXPECT_TRUE(f.log.events.contains("history:hello world"));
        } else {
            // No progress and no answer: the look at 55 s has no reason to wait on, so one more
            // interval is enough.
            f.capture->catchingUp = false;
            f.queue.advance(OverlayPanelController::catchUpRecheckInterval);
            EXPECT_EQ(f.state().text(), OverlayPanelController::timeoutMessage());
        }
    }
}

// The session cleans up the words it receives (once, with the recogniser they came from) and
// shows a notice behind the warning sign without cleaning it.
TEST(OverlayPanelControllerTest, TheWordsAreCleanedUpOnceAndANoticeIsShownBehindTheSign)
{
    SessionFixture f;
    QStringList cleaned;
    // Stays empty unless the clean-up runs, so the comparison below also proves that a source was
    // passed.
    std::optional<TranscriptSource> source;
    f.services.cleanUp = [&](const QString& words, TranscriptSource from) {
        // Collects the words of each call, so comparing the list checks the words and the number
        // of calls together.
        cleaned << words;
        source = from;
        return QStringLiteral("Cleaned ") + words;
    };
    f.create();
    for (const Step& step : recordAndFinish)
        run(f, step);
    EXPECT_EQ(f.services.cleanUpPrepared, 1) << "prepared when the microphone started";
    ASSERT_TRUE(f.capture->answer(CaptureResult::transcript(hello, TranscriptSource::localModel)));
    f.queue.runUntilIdle();
    EXPECT_EQ(cleaned, QStringList{hello});
    EXPECT_EQ(source, TranscriptSource::localModel);
    EXPECT_EQ(f.state(), WidgetState::result("Cleaned hello world", false));
    EXPECT_TRUE(f.log.events.contains("history:Cleaned hello world"));

    run(f, Toggle{});                                         // closes the card
    // Closing the card called stop() again. Its answer is used up here; otherwise the notice below
    // would go to this old stop() and not to the second recording.
    ASSERT_TRUE(f.capture->answer(CaptureResult::nothing())); // the closing's own stop
    for (const Step& step : recordAndFinish)
        run(f, step);
    // A notice holds bare text. The session puts the sign in front, and the sign is what makes
    // isMessageResult() true.
    ASSERT_TRUE(f.capture->answer(CaptureResult::notice("The recogniser failed.")));
    f.queue.runUntilIdle();
    EXPECT_EQ(cleaned, QStringList{hello}) << "a notice is never cleaned up";
    EXPECT_EQ(f.state(), WidgetState::result("⚠️ The recogniser failed.", false));
    EXPECT_TRUE(f.state().isMessageResult());
}

TEST(OverlayPanelControllerTest, ProcessingTimeOutIsTwentySecondsPlusHalfTheRecordingAtMostThreeMinutes)
{
    EXPECT_DOUBLE_EQ(OverlayPanelController::processingTimeout(0), 20);
    EXPECT_DOUBLE_EQ(OverlayPanelController::processingTimeout(10), 25);
    EXPECT_DOUBLE_EQ(OverlayPanelController::processingTimeout(300), 170);
    // The point where the limit takes over: 20 + 320 / 2 is exactly 180, while 1000 s would come
    // to 520 and is cut to 180.
    EXPECT_DOUBLE_EQ(OverlayPanelController::processingTimeout(320), 180);
    EXPECT_DOUBLE_EQ(OverlayPanelController::processingTimeout(1000), 180);
}

TEST(OverlayPanelControllerTest, AQuickSecondToggleNeverStartsTheMicrophoneAndTheNextToggleStartsAfresh)
{
    SessionFixture f;
    f.create();
    run(f, Toggle{});
    const int first = f.controller->activeSessionID();
    // Just short of the 0.185 s the microphone waits, so the second Toggle meets a start that is
    // planned but not yet done.
    run(f, Wait{0.18});
    run(f, Toggle{});
    // Well past the planned start: had the closing left it in force, micStart would be in the log.
    run(f, Wait{1});
    EXPECT_EQ(f.log.count("micStart"), 0);
    EXPECT_TRUE(f.state().isIdle());

    run(f, Toggle{});
    // The closing takes a number of its own, so the new session is at least two further on: with a
    // first session numbered 1, this one has to be 3 or more.
    EXPECT_GT(f.controller->activeSessionID(), first + 1);
    run(f, Wait{0.185});
    EXPECT_TRUE(f.state().isListening());
    EXPECT_EQ(f.log.count("micStart"), 1);
}

TEST(OverlayPanelControllerTest, WithoutSoundTheStateIsListeningBeforeTheMicrophoneStarts)
{
    SessionFixture f;
    // Without the cue there is no 0.185 s to wait, so state and microphone change within one
    // Toggle and their order has to be caught from inside the signal.
    f.preferences->sound = false;
    f.create();
    QString stateWhenStarted;
    QObject::connect(f.capture, &VoiceCapture::elapsedSecondsChanged, [] {});
    f.log.events.clear();
    QObject::connect(f.controller.get(), &OverlayPanelController::stateChanged, [&](const WidgetState& s) {
        // Runs while the state is being announced: micStart in the log at this moment means that
        // the microphone was started first. The string stays empty if listening is not announced,
        // which fails the check too.
        if (s.isListening())
            stateWhenStarted = f.log.contains("micStart") ? "after" : "before";
    });
    run(f, Toggle{});
    EXPECT_EQ(stateWhenStarted, "before");
    EXPECT_TRUE(f.capture->isRunning());
    run(f, Toggle{});
    // No Wait was run: with the sound off neither the 0.2 s before the stop cue nor the 0.08 s
    // after it applies, and stop() follows stopCapture at once.
    EXPECT_EQ(f.log.events, (QStringList{"micStart", "dictationInProgress=true", "stopCapture", "stop"}));
}

TEST(OverlayPanelControllerTest, TheStopCueWaitsForTheMicrophoneToStopAndTheTextWaitsForTheCue)
{
    SessionFixture f;
    // The fake keeps the cue's completion in pendingStopCue instead of calling it, so the test
    // decides when the cue ends.
    f.services.holdStopCue = true;
    f.create();
    run(f, Toggle{});
    run(f, Wait{0.185});
    run(f, Toggle{});
    EXPECT_FALSE(f.capture->isRunning()); // the microphone is off before any cue
    run(f, Wait{0.2});
    ASSERT_TRUE(f.services.pendingStopCue);
    // Long enough to show that stop() waits for the completion and not for a fixed time, yet
    // within the 20 s that the time-out leaves a recording of 0 s.
    run(f, Wait{5});
    EXPECT_EQ(f.log.count("stop"), 0); // the cue has not finished
    // The cue ends here. The 0.08 s pause counts from now, so 0.079 s is too soon and 0.001 s more
    // reaches stop().
    std::exchange(f.services.pendingStopCue, nullptr)();
    run(f, Wait{0.079});
    EXPECT_EQ(f.log.count("stop"), 0);
    run(f, Wait{0.001});
    EXPECT_EQ(f.log.count("stop"), 1);
}

TEST(OverlayPanelControllerTest, APermissionAnswerThatFindsASessionAlreadyStartedChangesNothing)
{
    SessionFixture f;
    // One undetermined status is enough to make the session ask, and it stays idle until an answer
    // comes.
    f.services.speech = AuthorizationStatus::notDetermined;
    f.create();
    run(f, Toggle{});
    // Taken out before the next Toggle, since the second request puts its own answer in the same
    // slot.
    auto firstAnswer = std::exchange(f.services.pendingPermissionAnswer, nullptr);
    run(f, Toggle{}); // still idle while the system asks: asks again
    auto secondAnswer = std::exchange(f.services.pendingPermissionAnswer, nullptr);
    ASSERT_TRUE(firstAnswer && secondAnswer);
    // Starts the session. The later refusal then meets a session that has begun, and must neither
    // show the permission card nor change its number.
    firstAnswer(true);
    const int session = f.controller->activeSessionID();
    secondAnswer(false);
    run(f, Wait{0.185});
    EXPECT_TRUE(f.state().isListening());
    EXPECT_EQ(f.controller->activeSessionID(), session);
    // One startCue and one micStart after two requests: the second answer started nothing.
    EXPECT_EQ(f.log.events, (QStringList{"requestPermissions", "requestPermissions", "startCue", "micStart",
                                         "dictationInProgress=true"}));
}

TEST(OverlayPanelControllerTest, ADismissalBeforeTheStopCueSkipsTheCue)
{
    SessionFixture f;
    f.create();
    run(f, Toggle{});
    run(f, Wait{0.185});
    run(f, Toggle{});
    // The clock has not moved since the Toggle, so the stop cue is still 0.2 s away. The second of
    // waiting below passes the time it was planned for.
    run(f, Dismiss{});
    run(f, Wait{1});
    EXPECT_EQ(f.log.count("stopCue"), 0);
    EXPECT_TRUE(f.state().isIdle());
}

TEST(OverlayPanelControllerTest, ALateTranscriptOfAnEarlierSessionDoesNotReachTheNextOne)
{
    SessionFixture f;
    f.create();
    // Leaves the first stop() without an answer, to be answered once the second session is
    // processing.
    for (const Step& s : recordAndFinish)
        run(f, s);
    // With the stop() this adds and the one of the second recording, three wait when the answer
    // comes, and the oldest one gets it.
    run(f, Dismiss{});
    for (const Step& s : recordAndFinish)
        run(f, s);
    ASSERT_TRUE(f.capture->answer("from the first session")); // the first session's stop
    // Still processing shows that the late text was dropped and the second session goes on waiting
    // for its own.
    EXPECT_TRUE(f.state().isProcessing());
    EXPECT_FALSE(f.log.contains("history:"));
    EXPECT_FALSE(f.log.contains("pastePreserving:"));
}

// Notices close by themselves like result cards, after the auto-close delay but not before they
// can be read; "Don't close" keeps them as it keeps every card.
struct NoticeCloseCase {
    const char* name;
    // The number as stored: -1 skips the card and 0 keeps cards open, so neither is a length of
    // time, while 1 and 5 are seconds.
    int autoCloseDelay; // raw value of the setting
    // Seconds from the notice's appearance to its closing; nullopt means that it stays.
    std::optional<double> closesAfter;
};
void PrintTo(const NoticeCloseCase& c, std::ostream* out) { *out << c.name; }
class NoticeAutoClose : public ::testing::TestWithParam<NoticeCloseCase> {};

TEST_P(NoticeAutoClose, aNoticeClosesByItselfOnceItCouldBeRead)
{
    SessionFixture f;
    f.preferences->closeDelay = AutoCloseDelay::fromRawValue(GetParam().autoCloseDelay).value();
    f.create();
    // A microphone that will not start is the shortest way to a notice: no recording and no answer
    // are needed.
    f.capture->startSucceeds = false;
    run(f, Toggle{});
    run(f, Wait{0.185});
    ASSERT_EQ(f.state(), WidgetState::result(OverlayPanelController::microphoneFailureMessage(), false));
    // A card that stays has no closing moment to test, so ten minutes without closing are taken as
    // enough.
    if (!GetParam().closesAfter) {
        run(f, Wait{600});
        EXPECT_TRUE(f.state().isResult());
        return;
    }
    // Checks both sides of the moment: for 5 s the notice is still there at 4.99 s and gone at 5
    // s. The count starts when the notice appears, which is at the end of the 0.185 s wait above.
    run(f, Wait{*GetParam().closesAfter - 0.01});
    EXPECT_TRUE(f.state().isResult());
    run(f, Wait{0.01});
    EXPECT_EQ(f.state(), WidgetState::idle());
}

// With a delay of 1 s the notice still stays for 5 s, the least time given for reading. The
// setting -1, which shows no card for a transcript, does not suppress this failure notice either,
// although it does suppress the no-speech one, as BlankTranscriptWithSkipWidgetDismissesSilently
// shows.
INSTANTIATE_TEST_SUITE_P(Table, NoticeAutoClose,
                         ::testing::Values(NoticeCloseCase{"oneSecondStillLeavesTimeToRead", 1, 5.0},
                                           NoticeCloseCase{"fiveSeconds", 5, 5.0},
                                           NoticeCloseCase{"skipWidgetStillShowsAndClosesIt", -1, 5.0},
                                           NoticeCloseCase{"dontCloseKeepsIt", 0, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

// The double tap after a notice starts the next dictation instead of only closing the card.
TEST(OverlayPanelControllerTest, theDoubleTapAfterANoticeStartsTheNextDictation)
{
    SessionFixture f;
    f.create();
    for (const Step& s : recordAndFinish)
        run(f, s);
    // A blank answer gives the no-speech notice, which counts as a message and not as a transcript
    // card.
    run(f, Transcript{""});
    ASSERT_EQ(f.state(), WidgetState::result(OverlayPanelController::noSpeechMessage(), false));
    // One Toggle both closes the notice and starts listening; after a transcript card the same
    // Toggle would end in idle.
    run(f, Toggle{});
    EXPECT_EQ(f.state(), WidgetState::listening());
    run(f, Wait{0.185});
    // One start from the recording before the notice and one from this session.
    EXPECT_EQ(f.log.count("micStart"), 2);
}

TEST(OverlayPanelControllerTest, theToggleAfterATranscriptCardOnlyClosesIt)
{
    SessionFixture f;
    // Keeps the card from closing by itself, so that the idle state below can come just from the
    // Toggle.
    f.preferences->closeDelay = AutoCloseDelay::off;
    f.create();
    for (const Step& s : recordAndFinish)
        run(f, s);
    run(f, Transcript{hello});
    run(f, Toggle{});
    EXPECT_EQ(f.state(), WidgetState::idle());
    // Still the one start of the finished recording, so the Toggle opened no new session.
    EXPECT_EQ(f.log.count("micStart"), 1);
}

// Why the microphone would not start decides what the notice says.
TEST(OverlayPanelControllerTest, aStartFailureNamesItsCause)
{
    const std::pair<platform::AudioInputFailure, QString> cases[] = {
        {platform::AudioInputFailure::soundServerNotRunning, OverlayPanelController::soundServerNotRunningMessage()},
        {platform::AudioInputFailure::noInputDevice, OverlayPanelController::noMicrophoneMessage()},
        {platform::AudioInputFailure::deviceUnavailable, OverlayPanelController::microphoneFailureMessage()},
    };
    // Each cause gets a fresh fixture, so no notice or log entry carries over from the cause
    // before.
    for (const auto& [failure, message] : cases) {
        SessionFixture f;
        f.create();
        f.capture->startSucceeds = false;
        // The two settings belong together: startSucceeds makes the start fail, and failure says
        // why.
        f.capture->failure = failure;
        run(f, Toggle{});
        run(f, Wait{0.185});
        EXPECT_EQ(f.state(), WidgetState::result(message, false)) << message.toStdString();
    }
    // These checks hold the wording itself, since the loop above compares the messages with their
    // own functions and would pass whatever they say.
    EXPECT_TRUE(OverlayPanelController::soundServerNotRunningMessage().contains("PipeWire or PulseAudio"));
    EXPECT_FALSE(OverlayPanelController::soundServerNotRunningMessage().contains("exclusively"));
}

// The recording that loses its microphone ends there: what was heard is delivered as any
// transcript, and one notice says why the recording stopped.
TEST(OverlayPanelControllerTest, aLostMicrophoneEndsTheRecordingDeliversItsWordsAndShowsOneNotice)
{
    SessionFixture f;
    f.create();
    run(f, Toggle{});
    run(f, Wait{0.185});
    run(f, Recorded{3});
    // Reported by the capture while the session is listening. No Toggle is involved, yet the
    // ending below takes the same 0.2 s and 0.08 s.
    f.capture->loseMicrophone(platform::AudioInputLoss::soundServerStopped);
    f.queue.runUntilIdle();
    EXPECT_EQ(f.state(), WidgetState::processing()) << "the recording went on without a microphone";
    // The session stops the capture itself, and just once, although the microphone is already
    // gone.
    EXPECT_EQ(f.log.count("stopCapture"), 1);
    run(f, Wait{0.2 + 0.08});
    run(f, Transcript{hello});
    EXPECT_EQ(f.log.count("history:" + hello), 1);
    EXPECT_TRUE(f.log.contains("pastePreserving"));
    // The second argument is true here, where words were heard, and false in the next test, where
    // none were, so the notice can say which it was.
    const QString notice =
        OverlayPanelController::microphoneLostMessage(platform::AudioInputLoss::soundServerStopped, true);
    EXPECT_EQ(f.state(), WidgetState::result(notice, false));
    // Counts announcements, not just the final state, so a notice shown at the moment of the loss
    // and again at the end would fail.
    EXPECT_EQ(
        std::count_if(f.published.begin(), f.published.end(), [](const WidgetState& s) { return s.isMessageResult(); }), 1);
    // The default close delay is at most 3 s, as the test of the published states shows, so the
    // minimum time for a notice decides here.
    run(f, Wait{OverlayPanelController::noticeMinimumSeconds});
    EXPECT_EQ(f.state(), WidgetState::idle());
}

TEST(OverlayPanelControllerTest, aLostMicrophoneThatHeardNothingOnlySaysSo)
{
    SessionFixture f;
    f.create();
    run(f, Toggle{});
    run(f, Wait{0.185});
    f.capture->loseMicrophone(platform::AudioInputLoss::deviceRemoved);
    run(f, Wait{0.2 + 0.08});
    // Nothing was heard, and the notice about the loss takes the place of the no-speech one, which
    // would hide the real cause.
    run(f, Transcript{""});
    EXPECT_EQ(f.state(),
              WidgetState::result(
                  OverlayPanelController::microphoneLostMessage(platform::AudioInputLoss::deviceRemoved, false), false));
    EXPECT_FALSE(f.log.contains("history:"));
}

TEST(OverlayPanelControllerTest, aLossReportedForAnEndedRecordingChangesNothing)
{
    SessionFixture f;
    f.create();
    for (const Step& s : recordAndFinish)
        run(f, s);
    // By now the capture has been stopped and the session is processing, so the report comes too
    // late to end anything. The transcript must appear as an ordinary card, without the notice
    // about a loss.
    f.capture->loseMicrophone(platform::AudioInputLoss::soundServerStopped);
    run(f, Transcript{hello});
    EXPECT_EQ(f.state(), WidgetState::result(hello, false));
}

// A first tap opens the microphone ahead, only when a session could start and is allowed to.
TEST(OverlayPanelControllerTest, aFirstTapPreparesTheMicrophoneOnlyWhenASessionCouldStart)
{
    SessionFixture f;
    f.create();
    // Idle and with both permissions given, the one situation in this test that prepares the
    // microphone.
    f.controller->prepareToListen();
    EXPECT_EQ(f.log.count("micPrepare"), 1);
    run(f, Toggle{});
    run(f, Wait{0.185});
    f.controller->prepareToListen(); // the first tap of the double tap that ends it
    // The count stays at one, because a session that is already listening has nothing to prepare.
    EXPECT_EQ(f.log.count("micPrepare"), 1);

    SessionFixture refused;
    // A second fixture, because the refusal has to be seen from idle. Without permission a mere
    // first tap must not touch the microphone.
    refused.services.microphone = AuthorizationStatus::denied;
    refused.create();
    refused.controller->prepareToListen();
    EXPECT_EQ(refused.log.count("micPrepare"), 0);
}

TEST(OverlayPanelControllerTest, ControlCInAnotherApplicationCopiesTheCardText)
{
    SessionFixture f;
    f.create();
    for (const Step& s : recordAndFinish)
        run(f, s);
    run(f, Transcript{hello});
    // Set while a result card shows. The check also guards the calls below, since an empty handler
    // cannot be called.
    ASSERT_TRUE(f.services.keyDownHandler);
    f.services.keyDownHandler(platform::KeyCode::c, platform::ModifierFlag::command); // not this desktop's chord
    // Right modifier, wrong key, where the call above has the right key with the wrong modifier;
    // neither may copy.
    f.services.keyDownHandler(platform::KeyCode::v, platform::ModifierFlag::control);
    // Empty in spite of the delivered transcript, because the default settings paste it while
    // preserving the clipboard.
    EXPECT_TRUE(f.services.clipboard.isEmpty());
    // An added Shift does not spoil the chord, which matters in terminals, where Control+Shift+C
    // is the usual way to copy.
    f.services.keyDownHandler(platform::KeyCode::c, platform::ModifierFlag::control | platform::ModifierFlag::shift);
    EXPECT_EQ(f.services.clipboard, hello);

    run(f, Toggle{});
    EXPECT_FALSE(f.services.keyDownHandler) << "the monitor goes with the card";
}

TEST(OverlayPanelControllerTest, CopyResultTextOnlyCopiesACard)
{
    SessionFixture f;
    f.create();
    // Idle has no card and no text, so the call must leave the clipboard alone.
    f.controller->copyResultText();
    EXPECT_FALSE(f.log.contains("clipboard:"));
    // A failed start gives a card without a transcript, which shows that notices can be copied
    // too.
    f.capture->startSucceeds = false;
    run(f, Toggle{});
    run(f, Wait{0.185});
    f.controller->copyResultText();
    EXPECT_EQ(f.services.clipboard, OverlayPanelController::microphoneFailureMessage());
}

TEST(OverlayPanelControllerTest, PublishesEveryStateAndMirrorsTheRecordersMeters)
{
    SessionFixture f;
    f.create();
    // Both lists are connected before the first Toggle, so the 0 announced for a new session is
    // caught as well as the recorder's own values.
    QList<double> levels;
    QList<int> seconds;
    QObject::connect(f.controller.get(), &OverlayPanelController::levelChanged, [&](double v) { levels << v; });
    QObject::connect(f.controller.get(), &OverlayPanelController::elapsedSecondsChanged, [&](int v) { seconds << v; });
    run(f, Toggle{});
    run(f, Wait{0.185});
    f.capture->setLevel(0.5);
    f.capture->setElapsedSeconds(1);
    EXPECT_DOUBLE_EQ(f.controller->level(), 0.5);
    EXPECT_EQ(f.controller->elapsedSeconds(), 1);
    run(f, Toggle{});
    run(f, Wait{0.28});
    run(f, Transcript{hello});
    // Long enough for the default delay to close the transcript card, which gives the last idle in
    // the list.
    run(f, Wait{3});
    // A leading 0 and then the one value set by hand: repeated values would make the list longer
    // and fail.
    EXPECT_EQ(levels, (QList<double>{0, 0.5}));
    EXPECT_EQ(seconds, (QList<int>{0, 1}));
    EXPECT_EQ(f.published, (QList<WidgetState>{WidgetState::listening(), WidgetState::processing(),
                                               WidgetState::result(hello, false), WidgetState::idle()}));
}

TEST(OverlayPanelControllerTest, OpenPrivacySettingsOpensTheMicrophonePane)
{
    SessionFixture f;
    f.create();
    f.controller->openPrivacySettings();
    // The whole log is compared, so opening the pane must start no session and log nothing else.
    EXPECT_EQ(f.log.events, QStringList{"open:microphonePrivacy"});
}

struct PanelCase {
    const char* name;
    // Names the state to reach. Its kind is used and, for a result, whether it is a message; the
    // text itself is not compared.
    WidgetState state;
    bool showWidget;
    bool wanted;
};
void PrintTo(const PanelCase& c, std::ostream* out) { *out << c.name; }

class PanelWantedTest : public ::testing::TestWithParam<PanelCase> {};

// The session's states reached through the real transitions, then asked whether the panel is wanted.
TEST_P(PanelWantedTest, FollowsTheStateAndTheWidgetSetting)
{
    const PanelCase& c = GetParam();
    SessionFixture f;
    f.preferences->showWidget = c.showWidget;
    // The card must not close by itself before the presenter is asked.
    f.preferences->closeDelay = AutoCloseDelay::off;
    f.create();
    // An empty host is enough, since the answer depends on the session's state and the setting,
    // not on a panel.
    OverlayPanelPresenter presenter(*f.controller, f.preferences, OverlayPanelHost{});
    switch (c.state.kind()) {
    case WidgetState::Case::idle:
        break;
    case WidgetState::Case::listening:
        run(f, Toggle{});
        break;
    case WidgetState::Case::processing:
        for (const Step& s : recordAndFinish)
            run(f, s);
        break;
    case WidgetState::Case::permissionNeeded:
        // Works after create() because the status is asked for at the Toggle, not when the
        // controller is built.
        f.services.microphone = AuthorizationStatus::denied;
        run(f, Toggle{});
        break;
    case WidgetState::Case::result:
        if (c.state.isMessageResult()) {
            // A failed start leads to a message without a recording. Its text differs from the one
            // in the row, which is why the check below compares the case name.
            f.capture->startSucceeds = false;
            run(f, Toggle{});
            run(f, Wait{0.185});
        } else {
            // Without pasting, the trust status plays no part and the transcript simply rests on
            // its card.
            f.preferences->autoPaste = false;
            for (const Step& s : recordAndFinish)
                run(f, s);
            run(f, Transcript{hello});
            f.preferences->showWidget = c.showWidget; // turned off while the card shows
        }
        break;
    }
    // Makes sure that the route led to the intended state; otherwise the answer below could be
    // right for the wrong reason.
    ASSERT_EQ(f.state().caseName(), c.state.caseName());
    EXPECT_EQ(presenter.stateWantsPanel(), c.wanted);
}

// Idle is not wanted even with the widget on, while the permission card and messages are wanted
// even with it off. There is no transcript row with the widget off, because such a session
// delivers its text and returns to idle, as WidgetOffDeliversAndDismisses shows, and the state
// check would fail.
INSTANTIATE_TEST_SUITE_P(States, PanelWantedTest,
                         ::testing::Values(PanelCase{"IdleNever", WidgetState::idle(), true, false},
                                           PanelCase{"ListeningWithWidget", WidgetState::listening(), true, true},
                                           PanelCase{"ListeningWithoutWidget", WidgetState::listening(), false, false},
                                           PanelCase{"ProcessingWithWidget", WidgetState::processing(), true, true},
                                           PanelCase{"ProcessingWithoutWidget", WidgetState::processing(), false, false},
                                           PanelCase{"PermissionAlways", WidgetState::permissionNeeded(), false, true},
                                           PanelCase{"MessageAlways", WidgetState::result("⚠️", false), false, true},
                                           PanelCase{"TranscriptWithWidget", WidgetState::result(hello, false), true,
                                                     true}),
                         [](const ::testing::TestParamInfo<PanelCase>& info) { return std::string(info.param.name); });

TEST(OverlayPanelControllerTest, MouseRuleLetsClicksThroughExceptOnCards)
{
    // The rule needs no session, just a state. While listening or processing, a click goes to
    // whatever lies under the panel; with a result or permission card the panel takes it.
    EXPECT_TRUE(OverlayPanelPresenter::panelIgnoresMouse(WidgetState::idle()));
    EXPECT_TRUE(OverlayPanelPresenter::panelIgnoresMouse(WidgetState::listening()));
    EXPECT_TRUE(OverlayPanelPresenter::panelIgnoresMouse(WidgetState::processing()));
    EXPECT_FALSE(OverlayPanelPresenter::panelIgnoresMouse(WidgetState::result(hello, true)));
    EXPECT_FALSE(OverlayPanelPresenter::panelIgnoresMouse(WidgetState::permissionNeeded()));
}

TEST(WidgetStateTest, ResultsAreEqualOnlyWithTheSameTextAndMark)
{
    EXPECT_EQ(WidgetState::result("a", true), WidgetState::result("a", true));
    // Same text, different mark: if the comparison left the mark out, a copied and an uncopied
    // card would count as one state.
    EXPECT_NE(WidgetState::result("a", true), WidgetState::result("a", false));
    EXPECT_NE(WidgetState::result("a", true), WidgetState::result("b", true));
    EXPECT_NE(WidgetState::idle(), WidgetState::listening());
    EXPECT_TRUE(WidgetState::result(OverlayPanelController::timeoutMessage(), false).isMessageResult());
    // A message begins with the sign followed by its variation selector, U+FE0F. With the bare
    // sign the result counts as an ordinary transcript, so dictated text that happens to hold it
    // is not taken for a notice.
    EXPECT_FALSE(WidgetState::result("\u26A0 no variation selector", false).isMessageResult());
}

} // namespace
