// The toggle command: which command a command line asks for, how it reaches the running copy
// (and what it says when none runs), and what each command does to the session there.
#include "app/AppSettingsSessionPreferences.h"
#include "app/OverlayPanelController.h"
#include "app/SessionDoubles.h"
#include "shell/DictationCommand.h"
#include "doubles/FakeApplicationCopies.h"
#include "doubles/InMemoryUserDefaults.h"
#include "doubles/VirtualMainQueue.h"

#include <gtest/gtest.h>

namespace {

using DictationCommand::Kind;

// Follows a toggle, start or stop command from the argument list to its effect on a session. The
// options are parsed into a Kind, a Kind travels to the running copy as a request word, and the
// copy carries it out on its OverlayPanelController. Sending is tested against a fake list of
// running copies, so no second process is needed. Carrying out uses a real controller on a virtual
// queue, brought to a chosen state first.
TEST(DictationCommandArguments, TheFirstCommandOptionCountsAndOthersAreANormalLaunch)
{
    // Options match as whole words with their dashes, so "toggle" and "--toggled" are no commands.
    // Unrelated arguments are skipped, and of "--stop --start" the first wins.
    const struct {
        QStringList arguments;
        std::optional<Kind> expected;
    } cases[] = {
        {{}, std::nullopt},           {{"-platform", "xcb"}, std::nullopt},
        {{"--toggle"}, Kind::toggle}, {{"--start"}, Kind::start},
        {{"--stop"}, Kind::stop},     {{"-platform", "xcb", "--stop", "--start"}, Kind::stop},
        {{"toggle"}, std::nullopt},   {{"--toggled"}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DictationCommand::fromArguments(c.arguments), c.expected) << c.arguments.join(' ').toStdString();
}

TEST(DictationCommandArguments, RequestWordsGoBothWaysAndUnknownWordsAreNone)
{
    // The sender writes the word and the receiver reads it, so each kind must survive the round
    // trip; a mismatch would make the running copy ignore the command.
    for (Kind kind : {Kind::toggle, Kind::start, Kind::stop})
        EXPECT_EQ(DictationCommand::fromRequest(DictationCommand::requestWord(kind)), kind);
    // A word that is no dictation command yields an empty result and not a default kind, so it
    // cannot start a recording by accident.
    EXPECT_EQ(DictationCommand::fromRequest("activate"), std::nullopt);
    EXPECT_EQ(DictationCommand::fromRequest(""), std::nullopt);
}

TEST(DictationCommandSend, WithNoOtherCopyItExitsOneWithItsLine)
{
    FakeApplicationCopies copies;
    // The sending process appears in the list of copies too. It must be left out, or the command
    // would address itself and report success with nothing running.
    copies.copies = {{copies.myPID, copies.myLocation}}; // only this process itself
    const DictationCommand::Outcome outcome = DictationCommand::send(Kind::toggle);
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.message, DictationCommand::notRunningMessage());
    EXPECT_TRUE(copies.requests.empty());
}

TEST(DictationCommandSend, TheRunningCopyGetsTheRequestAndTheCommandExitsZero)
{
    FakeApplicationCopies copies;
    copies.copies = {{7, QStringLiteral("/opt/vantu")}};
    // Process 7 accepts requests. Success is silent: status 0 and no message.
    copies.takingRequests = {7};
    const DictationCommand::Outcome outcome = DictationCommand::send(Kind::stop);
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_TRUE(outcome.message.isEmpty());
    EXPECT_EQ(copies.requests, std::vector<std::string>{"request 7 stop"});
}

TEST(DictationCommandSend, ACopyThatDoesNotTakeItIsReportedAsSuch)
{
    FakeApplicationCopies copies;
    // The copy exists but takingRequests stays empty. The status is 1 as with no copy at all, so
    // the message is what tells the two failures apart.
    copies.copies = {{7, QStringLiteral("/opt/vantu")}};
    const DictationCommand::Outcome outcome = DictationCommand::send(Kind::toggle);
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.message, DictationCommand::refusedMessage());
}

// A starting state, a command and the state it must lead to.
struct CommandCase {
    const char* name;
    // Steps before the command: 0 idle, 1 listening, 2 processing, 3 result card.
    int before;
    Kind command;
    WidgetState::Case after;
};

void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.name; }

class DictationCommandCarryOut : public ::testing::TestWithParam<CommandCase> {};

TEST_P(DictationCommandCarryOut, LeavesTheSessionInTheExpectedState)
{
    const CommandCase& c = GetParam();
    VirtualMainQueue queue;
    InMemoryUserDefaults defaults;
    SessionEventLog log;
    FakeSessionServices services{log};
    auto voice = std::make_unique<FakeVoiceCapture>(log);
    // Kept before ownership moves into the session, so the test can still feed in a transcript. It
    // is valid as long as the session lives.
    FakeVoiceCapture* capture = voice.get();
    OverlayPanelController session(std::move(voice), services.make(), std::make_shared<AppSettingsSessionPreferences>());
    // The steps build on one another: before = 3 starts a recording, stops it with a second toggle
    // and then answers with a transcript, passing through all three blocks.
    if (c.before >= 1) {
        session.toggleDictation();
        queue.advance(0.185);
    }
    if (c.before >= 2) {
        session.toggleDictation();
        queue.advance(0.3);
    }
    if (c.before >= 3) {
        // Asserted because a capture with no pending request would leave the session without its
        // result card, and the case would test the wrong state.
        ASSERT_TRUE(capture->answer(QStringLiteral("hello world")));
        queue.runUntilIdle();
    }
    DictationCommand::carryOut(c.command, session);
    queue.runUntilIdle();
    EXPECT_EQ(session.state().kind(), c.after);
}

// Start and stop, unlike toggle, can be repeated without reversing themselves: start keeps a
// recording going and waits during processing, stop leaves idle and the card alone. On the card
// toggle only closes it, while start also begins a new recording.
INSTANTIATE_TEST_SUITE_P(
    Commands, DictationCommandCarryOut,
    ::testing::Values(CommandCase{"ToggleStartsFromIdle", 0, Kind::toggle, WidgetState::Case::listening},
                      CommandCase{"ToggleStopsARecording", 1, Kind::toggle, WidgetState::Case::processing},
                      CommandCase{"ToggleClosesTheCard", 3, Kind::toggle, WidgetState::Case::idle},
                      CommandCase{"StartStartsFromIdle", 0, Kind::start, WidgetState::Case::listening},
                      CommandCase{"StartKeepsARecordingGoing", 1, Kind::start, WidgetState::Case::listening},
                      CommandCase{"StartWaitsForTheTranscript", 2, Kind::start, WidgetState::Case::processing},
                      CommandCase{"StartClosesTheCardAndStarts", 3, Kind::start, WidgetState::Case::listening},
                      CommandCase{"StopDoesNothingWhenIdle", 0, Kind::stop, WidgetState::Case::idle},
                      CommandCase{"StopStopsARecording", 1, Kind::stop, WidgetState::Case::processing},
                      CommandCase{"StopLeavesTheCard", 3, Kind::stop, WidgetState::Case::result}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
