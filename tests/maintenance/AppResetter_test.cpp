// Reset to defaults against in-memory settings and a real support folder: what is cleared and
// kept, what is deleted, the order of the steps, a reset refused while a setup job runs, and
// the models kept when no `uv` could set them up again.
#include "maintenance/AppResetter.h"

#include "doubles/FakeAccessibilityTrust.h"
#include "doubles/FakePortListeners.h"
#include "doubles/FakeSpeechRecognizerCatalog.h"
#include "doubles/InMemoryUserDefaults.h"
#include "doubles/VirtualMainQueue.h"
#include "platform/BackgroundQueues.h"
#include "settings/AppSettings.h"
#include "support/StandInUV.h"
#include "support/TemporaryDataFolder.h"

#include <memory>

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Creates missing parent folders and a file of one byte. The tests look at whether these files
// exist, never at their content.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

// Collects what a reset does in two lists: steps, in the order they happen, and notices. The fakes
// are members, so they are in place before the constructor body fills in the settings.
struct AppResetterTest : ::testing::Test {
    VirtualMainQueue queue;
    InMemoryUserDefaults defaults;
    FakeAccessibilityTrust trust;
    FakeSpeechRecognizerCatalog catalog;
    FakePortListeners listeners;
    TemporaryDataFolder data;
    std::unique_ptr<StandInUV> uv = std::make_unique<StandInUV>();
    QString support;
    QStringList steps;
    QStringList notices;
    bool answer = true;
    bool jobRunning = false;
    const QDateTime acceptedAt = QDateTime::fromSecsSinceEpoch(1'790'000'000, Qt::UTC);

    AppResetterTest()
    {
        trust.bundleIdentifier = QStringLiteral("com.morvane.quillpane");
        catalog.setSupportedLocales({"en-US"});
        catalog.setOnDeviceLocales({"en-US"});
        support = QDir(data.path()).filePath("vantu dictate");
        touch(support + "/asr-service/.venv/bin/python");
        touch(support + "/models/hub/models--mlx-community--parakeet-tdt-0.6b-v3/snapshots/r/model.safetensors");
        touch(support + "/models/hub/models--Systran--faster-whisper-small/snapshots/r/model.bin");
        touch(support + "/history.json");
        defaults.setObject("acceptedLegalVersion", "2026-09-24");
        defaults.setObject("acceptedLegalAt", acceptedAt);
        // The sound and appearance values are the opposite of their defaults, so a setting that
        // was not cleared shows up when it is read after a reset.
        defaults.setObject(AppSettings::Keys::soundEnabled, false);
        defaults.setObject(AppSettings::Keys::triggerKey, "fn");
        defaults.setObject(AppSettings::Keys::darkAppearanceEnabled, false);
        defaults.setObject(AppSettings::Keys::transcriptionModel, "whisperLocal");
        defaults.setObject(AppSettings::Keys::modelChosenByUser, true);
    }
    // The destructor body runs before the members are destroyed, so background deletion is over
    // while the temporary folder and the fakes still exist.
    ~AppResetterTest() override { platform::waitForBackgroundWork(); }

    // The callbacks capture this, so an environment must not be used after its fixture. The
    // confirmation replies at once, inside the call, with whatever answer holds.
    AppResetter::Environment environment()
    {
        AppResetter::Environment env;
        env.confirm = [this](std::function<void(bool)> reply) {
            steps << "confirm";
            reply(answer);
        };
        env.applyAppearance = [this](bool dark) { steps << (dark ? "dark" : "light"); };
        env.isSetupJobRunning = [this] { return jobRunning; };
        env.startSetupJob = [this] {
            // Records the model and the state of the service folder at the moment the job starts.
            // Looking after the reset could not show whether the deletion came first.
            steps << QStringLiteral("setup job (model %1, service %2)")
                         .arg(AppSettings::transcriptionModel().rawValue(),
                              QFileInfo::exists(support + "/asr-service") ? "present" : "gone");
        };
        env.showNotice = [this](const QString& line) { notices << line; };
        return env;
    }
    void resetAndSettle()
    {
        AppResetter::confirmAndReset([this] { steps << "open setup"; }, environment());
        // The setup job is the last step of a full reset, so seeing it means the deletion is done.
        // A reset that starts no job would never meet this condition, so such tests wait for
        // something else.
        queue.runUntil([this] { return steps.last().startsWith("setup job"); });
    }
};

TEST_F(AppResetterTest, CancellingChangesNothing)
{
    answer = false;
    const QStringList before = defaults.keys();
    AppResetter::confirmAndReset([this] { steps << "open setup"; }, environment());
    // Background work and the main queue are both drained before checking, so that a step started
    // by mistake has the chance to show up.
    platform::waitForBackgroundWork();
    queue.runUntilIdle();
    EXPECT_EQ(steps, QStringList{"confirm"});
    EXPECT_EQ(defaults.keys(), before);
    EXPECT_TRUE(QFileInfo::exists(support + "/models"));
}

// Without a program identifier (as on this desktop) the settings are cleared all the same.
struct EveryPlatform : AppResetterTest, ::testing::WithParamInterface<bool> {};

TEST_P(EveryPlatform, EverySettingReadsItsDefaultButTheLegalAcceptanceAndTheLogStay)
{
    // Takes the identifier away before the reset. The expectations below are the same for both
    // parameters.
    if (!GetParam())
        trust.bundleIdentifier.reset();
    resetAndSettle();
    EXPECT_EQ(defaults.object("acceptedLegalVersion"), "2026-09-24");
    EXPECT_EQ(defaults.object("acceptedLegalAt").toDateTime(), acceptedAt);
    // An invalid value means the key was removed, not overwritten with a default. The checks
    // through AppSettings then show which default is read in its place.
    EXPECT_FALSE(defaults.object(AppSettings::Keys::soundEnabled).isValid());
    EXPECT_FALSE(defaults.object(AppSettings::Keys::triggerKey).isValid());
    EXPECT_TRUE(AppSettings::soundEnabled());
    EXPECT_TRUE(AppSettings::darkAppearanceEnabled());
    EXPECT_TRUE(QFileInfo::exists(support + "/history.json"));
    EXPECT_FALSE(QFileInfo::exists(support + "/asr-service"));
    EXPECT_FALSE(QFileInfo::exists(support + "/models"));
}

INSTANTIATE_TEST_SUITE_P(Bundle, EveryPlatform, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithIdentifier" : "WithoutIdentifier"; });

TEST_F(AppResetterTest, StepsRunInOrderAndTheJobStartsWithTheBuiltInModelAfterTheDeletion)
{
    resetAndSettle();
    // "dark" follows from clearing first: the stored value was false and the default is true.
    // Likewise the job sees the built-in model because the stored "whisperLocal" is already gone.
    EXPECT_EQ(steps, (QStringList{"confirm", "dark", "open setup", "setup job (model appleOnDevice, service gone)"}));
    EXPECT_EQ(trust.resets(), QStringList{"com.morvane.quillpane"}) << "Accessibility is asked for afresh";
}

TEST_F(AppResetterTest, AResetWhileASetupJobRunsDoesNothingNotEvenClearingSettings)
{
    jobRunning = true;
    AppResetter::confirmAndReset([this] { steps << "open setup"; }, environment());
    platform::waitForBackgroundWork();
    queue.runUntilIdle();
    // The question is still asked while a job runs, and the answer is yes; the reset stops after
    // that and takes no further step.
    EXPECT_EQ(steps, QStringList{"confirm"});
    // The stored false is still there. A cleared setting would give an invalid value, so this
    // shows that the refusal comes before the settings are touched.
    EXPECT_EQ(defaults.object(AppSettings::Keys::soundEnabled), false);
    EXPECT_TRUE(QFileInfo::exists(support + "/models"));
}

TEST_F(AppResetterTest, WithoutUVNothingIsDeletedAndTheResetSaysWhy)
{
    uv.reset();
    AppResetter::confirmAndReset([this] { steps << "open setup"; }, environment());
    // No setup job follows in this case, so the notice marks the end of the reset and is what the
    // test waits for.
    queue.runUntil([this] { return !notices.isEmpty(); });
    EXPECT_EQ(steps, (QStringList{"confirm", "dark", "open setup"})) << "no setup job that could only fail";
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].startsWith("⚠️ ")) << notices[0].toStdString();
    EXPECT_TRUE(notices[0].contains("\"uv\"")) << notices[0].toStdString();
    EXPECT_TRUE(QFileInfo::exists(support + "/asr-service/.venv/bin/python"));
    EXPECT_TRUE(QFileInfo::exists(
        support + "/models/hub/models--mlx-community--parakeet-tdt-0.6b-v3/snapshots/r/model.safetensors"));
    EXPECT_FALSE(defaults.object(AppSettings::Keys::soundEnabled).isValid()) << "the settings are reset all the same";
    EXPECT_EQ(defaults.object("acceptedLegalVersion"), "2026-09-24");
    // The stored "whisperLocal" was cleared like the other settings, but the result is not the
    // built-in model seen after a full reset, because the model files are still in place.
    EXPECT_EQ(AppSettings::transcriptionModel().rawValue(), "parakeetLocal") << "the kept models are used";
}

} // namespace
