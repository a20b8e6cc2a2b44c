// The readiness record with a local model selected: warm-ups and keep-warm checks through the
// speech service client, answered here in its place.
#include "transcription/TranscriptionReadiness.h"

#include "settings/AppSettings.h"

#include "doubles/InMemoryUserDefaults.h"
#include "doubles/VirtualMainQueue.h"
#include "support/TemporaryDataFolder.h"

#include <gtest/gtest.h>

namespace {

// Stands in for the speech service: each call is only recorded together with its completion, and
// the test decides when, and with what, to answer. That makes the time between a request and its
// outcome a state the tests can inspect or change settings in.
struct ScriptedClient {
    struct WarmUp {
        QString engine;
        std::optional<QString> language;
        std::function<void(bool)> answer;
    };
    std::vector<WarmUp> warmUps;
    std::vector<std::function<void(const ServiceWarmth&)>> warmthQuestions;

    // The returned callbacks capture this, so the client must stay at its address for as long as a
    // readiness record holds them. The transcription callback does nothing, because no test here
    // transcribes.
    LocalASRServiceCalls calls()
    {
        return {[](const QString&, ModelEngine, const std::optional<QString>&,
                   LocalASRServiceCalls::TranscriptionCompletion) {},
                [this](ModelEngine engine, const std::optional<QString>& language, std::function<void(bool)> answer) {
                    warmUps.push_back({modelEngineName(engine), language, std::move(answer)});
                },
                [this](std::function<void(const ServiceWarmth&)> answer) { warmthQuestions.push_back(std::move(answer)); }};
    }
    // Needs at least one recorded warm-up. The entry stays in the list after being answered, so
    // the list's size counts all warm-ups ever requested.
    void answerLastWarmUp(bool ok) { warmUps.back().answer(ok); }
};

class TranscriptionReadinessLocalModelsTest : public ::testing::Test {
protected:
    TranscriptionReadinessLocalModelsTest()
    {
        data.installBothModels();
        AppSettings::setTranscriptionModel(TranscriptionModel::parakeetLocal);
        readiness.setServiceCalls(client.calls());
    }

    // Warms Parakeet to ready.
    void becomeReady()
    {
        readiness.beginWarmingIfNeeded();
        client.answerLastWarmUp(true);
        ASSERT_TRUE(readiness.isReady());
    }

    // Declaration order matters: readiness comes last, so it is built after the queue, defaults,
    // data folder and client, and destroyed before them.
    VirtualMainQueue queue;
    InMemoryUserDefaults defaults;
    TemporaryDataFolder data;
    ScriptedClient client;
    TranscriptionReadiness readiness;
};

TEST_F(TranscriptionReadinessLocalModelsTest, AWarmUpThatTranscribesTheSilentClipMakesTheModelReady)
{
    ASSERT_EQ(AppSettings::transcriptionModel(), TranscriptionModel::parakeetLocal);
    readiness.beginWarmingIfNeeded();
    EXPECT_TRUE(readiness.isWarming());
    ASSERT_EQ(client.warmUps.size(), 1u);
    EXPECT_EQ(client.warmUps[0].engine, "parakeet");
    // Parakeet is warmed without a language, whereas Whisper gets the selected one.
    EXPECT_EQ(client.warmUps[0].language, std::nullopt);
    client.answerLastWarmUp(true);
    EXPECT_FALSE(readiness.isWarming());
    EXPECT_TRUE(readiness.isReady());
    EXPECT_EQ(readiness.readyModel(), TranscriptionModel::parakeetLocal);
}

TEST_F(TranscriptionReadinessLocalModelsTest, WhisperWarmsWithTheSelectedLanguage)
{
    defaults.setObject(AppSettings::Keys::selectedLanguage, QStringLiteral("ko"));
    AppSettings::setTranscriptionModel(TranscriptionModel::whisperLocal);
    readiness.beginWarmingIfNeeded();
    ASSERT_EQ(client.warmUps.size(), 1u);
    EXPECT_EQ(client.warmUps[0].engine, "whisper");
    EXPECT_EQ(client.warmUps[0].language, QStringLiteral("ko"));
}

TEST_F(TranscriptionReadinessLocalModelsTest, ThreeFailuresFiveAndTenSecondsApartGiveTheModelUp)
{
    readiness.beginWarmingIfNeeded();
    client.answerLastWarmUp(false);
    // The retry delay runs on the virtual queue, so stopping at 4.9 s and then adding 0.1 s pins
    // it to 5 s from the failure. The same pair of steps below pins the second delay to 10 s.
    queue.advance(4.9);
    EXPECT_EQ(client.warmUps.size(), 1u);
    queue.advance(0.1);
    ASSERT_EQ(client.warmUps.size(), 2u);
    client.answerLastWarmUp(false);
    queue.advance(9.9);
    EXPECT_EQ(client.warmUps.size(), 2u);
    queue.advance(0.1);
    ASSERT_EQ(client.warmUps.size(), 3u);
    client.answerLastWarmUp(false);
    // The record still names the model after giving up, so readyModel alone does not mean ready;
    // isReady has to be asked as well.
    EXPECT_EQ(readiness.readyModel(), TranscriptionModel::parakeetLocal);
    EXPECT_FALSE(readiness.isReady());
    queue.advance(60);
    // A minute is well past both earlier delays, so a fourth attempt would have shown up by now.
    EXPECT_EQ(client.warmUps.size(), 3u);
}

TEST_F(TranscriptionReadinessLocalModelsTest, AnOutcomeForAModelNoLongerSelectedIsDiscarded)
{
    readiness.beginWarmingIfNeeded();
    // The selection changes while Parakeet's warm-up is still unanswered. Its success must then
    // neither mark Whisper ready nor leave the record warming, which would stand in the way of the
    // next warm-up.
    AppSettings::setTranscriptionModel(TranscriptionModel::whisperLocal);
    client.answerLastWarmUp(true);
    EXPECT_FALSE(readiness.isWarming());
    EXPECT_FALSE(readiness.isReady());
    EXPECT_EQ(readiness.readyModel(), std::nullopt);
    readiness.beginWarmingIfNeeded();
    ASSERT_EQ(client.warmUps.size(), 2u);
    EXPECT_EQ(client.warmUps[1].engine, "whisper");
}

// Each row makes a model ready, asks for one keep-warm check and gives the service's answer. A
// second warm-up request alone does not tell a keep-warm clip from a full warm-up: both add one,
// but only the full one takes readiness away. With Parakeet resident the count goes from 1 to 2
// and the record stays ready; with Parakeet lost it also goes to 2, but the record is warming
// again.
TEST_F(TranscriptionReadinessLocalModelsTest, WhatTheReadyAnswerMakesTheKeepWarmCheckDo)
{
    const struct {
        const char* name;
        TranscriptionModel model;
        ServiceWarmth answer;
        size_t warmUpsAfter; // besides the one that made the model ready
        bool stillReady;
    } cases[] = {
        {"parakeet resident: one keep-warm clip", TranscriptionModel::parakeetLocal,
         ServiceWarmth::withEngines({{"parakeet", true}, {"whisper", false}}), 1, true},
        {"whisper resident: nothing", TranscriptionModel::whisperLocal,
         ServiceWarmth::withEngines({{"parakeet", false}, {"whisper", true}}), 0, true},
        {"parakeet lost: full warm-up", TranscriptionModel::parakeetLocal,
         ServiceWarmth::withEngines({{"parakeet", false}, {"whisper", true}}), 1, false},
        {"engine missing from the answer: full warm-up", TranscriptionModel::parakeetLocal, ServiceWarmth::withEngines({}),
         1, false},
        {"unreachable: full warm-up", TranscriptionModel::whisperLocal, ServiceWarmth::unreachableService(), 1, false},
        {"odd answer: nothing", TranscriptionModel::parakeetLocal, ServiceWarmth::unknownAnswer(), 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigning a new value empties both lists but keeps the object's address, so the
        // callbacks that the fixture's own record captured stay valid.
        client = ScriptedClient{};
        // A record of its own for each row, so no readiness or retry count carries over from the
        // row before.
        TranscriptionReadiness record;
        record.setServiceCalls(client.calls());
        AppSettings::setTranscriptionModel(c.model);
        record.beginWarmingIfNeeded();
        client.answerLastWarmUp(true);
        ASSERT_TRUE(record.isReady());

        record.keepWarm();
        ASSERT_EQ(client.warmthQuestions.size(), 1u);
        client.warmthQuestions[0](c.answer);
        EXPECT_EQ(client.warmUps.size(), 1 + c.warmUpsAfter);
        EXPECT_EQ(record.isReady(), c.stillReady);
        if (!c.stillReady) {
            EXPECT_TRUE(record.isWarming()) << "the repair warm-up runs";
            EXPECT_EQ(record.retryCount(), 0) << "with a fresh budget";
        }
    }
}

TEST_F(TranscriptionReadinessLocalModelsTest, AKeepWarmAnswerArrivingDuringARecordingChangesNothing)
{
    becomeReady();
    readiness.keepWarm();
    ASSERT_EQ(client.warmthQuestions.size(), 1u);
    readiness.setDictationInProgress(true);
    // The same answer costs a ready model its readiness in the table above. Here the question was
    // asked before the recording began, so the check has to be made again when the answer arrives,
    // not only when asking.
    client.warmthQuestions[0](ServiceWarmth::unreachableService());
    EXPECT_TRUE(readiness.isReady());
    EXPECT_EQ(client.warmUps.size(), 1u);

    readiness.keepWarm(); // and while it runs, no question is asked at all
    EXPECT_EQ(client.warmthQuestions.size(), 1u);
}

} // namespace
