// Reset to defaults on this desktop's own platform objects (the settings file, the X11 trust,
// the port listeners from /proc, Qt's main queue) with the real confirmation dialog: every
// setting reads its default afterwards, also from the file at the next launch, the legal
// acceptance is kept, the history file is left byte for byte, and the service and the models
// are gone by the time the setup job starts.
#include "shell/LinuxPlatform.h"
#include "shell/ResetConfirmation.h"
#include "log/DictationLogStore.h"
#include "maintenance/AppResetter.h"
#include "platform/linux/files/JsonUserDefaults.h"
#include "platform/UserDefaults.h"
#include "settings/AppSettings.h"
#include "support/DesktopTools.h"
#include "support/Port8721Lock.h"
#include "support/StandInUV.h"
#include "support/TemporaryDataFolder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <functional>

using desktoptest::waitFor;

namespace {

// Ample for a loaded machine.
constexpr int dialogLimitMs = 20000;

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QAbstractButton* resetButtonOfTheOpenDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (!box || !box->isVisible() || box->windowTitle() != AppResetter::confirmationTitle)
            continue;
        for (QAbstractButton* button : box->buttons())
            if (button->text() == "Reset")
                return button;
    }
    return nullptr;
}

// Each setting with a value other than its default, and how the application reads it.
struct Setting {
    QString key;
    QVariant changed;
    std::function<QString()> read;
    QString readAsChanged;
    QString readAsDefault;
};

QString yesNo(bool value) { return value ? "yes" : "no"; }

QList<Setting> everySetting()
{
    using K = AppSettings::Keys;
    return {
        {K::triggerKey, "fn", [] { return AppSettings::triggerKey().rawValue(); }, "fn", "control"},
        {K::selectedLanguage, "de", [] { return AppSettings::selectedLanguage().code(); }, "de", "en"},
        {K::modelChosenByUser, true, [] { return yesNo(AppSettings::modelChosenByUser()); }, "yes", "no"},
        {K::autoPasteEnabled, false, [] { return yesNo(AppSettings::autoPasteEnabled()); }, "no", "yes"},
        {K::autoCopyEnabled, true, [] { return yesNo(AppSettings::autoCopyEnabled()); }, "yes", "no"},
        {K::grammarCheckEnabled, true, [] { return yesNo(AppSettings::grammarCheckEnabled()); }, "yes", "no"},
        {K::soundEnabled, false, [] { return yesNo(AppSettings::soundEnabled()); }, "no", "yes"},
        {K::showWidgetEnabled, false, [] { return yesNo(AppSettings::showWidgetEnabled()); }, "no", "yes"},
        {K::autoCloseDelay, qlonglong(5), [] { return QString::number(AppSettings::autoCloseDelay().rawValue()); }, "5",
         "3"},
        {K::darkAppearanceEnabled, false, [] { return yesNo(AppSettings::darkAppearanceEnabled()); }, "no", "yes"},
        {K::glassBackgroundEnabled, false, [] { return yesNo(AppSettings::glassBackgroundEnabled()); }, "no", "yes"},
        {K::asrServiceDirectory, "/elsewhere/asr-service", [] { return AppSettings::asrServiceDirectory(); },
         "/elsewhere/asr-service", AppSettings::defaultASRServiceDirectory()},
        // With the models deleted only the built-in recogniser is left to choose.
        {K::transcriptionModel, "whisperLocal", [] { return AppSettings::transcriptionModel().rawValue(); }, "whisperLocal",
         "appleOnDevice"},
    };
}

TEST(ResetOnLinux, EverySettingReadsItsDefaultTheLegalAcceptanceAndTheHistoryStay)
{
    // The reset stops this user's service on 8721, which may be another checkout's test's.
    const Port8721Lock port;
    ASSERT_TRUE(port.isHeld());
    TemporaryDataFolder data;
    const StandInUV uv;
    ASSERT_TRUE(QFileInfo(uv.path()).isExecutable()) << "the stand-in uv needs VANTU_SOURCE_DIR (run through ctest)";
    data.installBothModels();
    const QString support = data.supportFolder();
    LinuxPlatform desktop;
    const QString history = support + "/history.json";
    {
        DictationLogStore store(history);
        for (const char* text : {"first words", "second words", "third words"})
            store.add(text);
        store.waitUntilSaved();
    }
    const QByteArray historyBefore = bytesOf(history);
    ASSERT_FALSE(historyBefore.isEmpty());

    platform::UserDefaults& defaults = platform::userDefaults();
    const QDateTime acceptedAt = QDateTime::fromSecsSinceEpoch(1'790'000'000, Qt::UTC);
    defaults.setObject("acceptedLegalVersion", "2026-09-24");
    defaults.setObject("acceptedLegalAt", acceptedAt);
    const QList<Setting> settings = everySetting();
    for (const Setting& setting : settings)
        ASSERT_TRUE(defaults.setObject(setting.key, setting.changed)) << setting.key.toStdString();
    for (const Setting& setting : settings)
        ASSERT_EQ(setting.read(), setting.readAsChanged) << setting.key.toStdString();
    desktop.flush();

    AppResetter::Environment environment = liveResetEnvironment();
    QStringList seenAtSetupJob;
    bool setupJobStarted = false;
    // The job itself (install, downloads, checks) has tests of its own; here it is where the
    // reset ends.
    environment.startSetupJob = [&] {
        setupJobStarted = true;
        for (const Setting& setting : settings)
            seenAtSetupJob << setting.key + "=" + setting.read();
        seenAtSetupJob << QString("service ") + (QFileInfo::exists(support + "/asr-service") ? "present" : "gone");
        seenAtSetupJob << QString("models ") + (QFileInfo::exists(support + "/models") ? "present" : "gone");
    };
    bool setupOpened = false;
    AppResetter::confirmAndReset([&] { setupOpened = true; }, environment);
    ASSERT_TRUE(waitFor([] { return resetButtonOfTheOpenDialog() != nullptr; }, dialogLimitMs))
        << "the confirmation dialog";
    resetButtonOfTheOpenDialog()->click();
    ASSERT_TRUE(waitFor([&] { return setupJobStarted; }, dialogLimitMs));
    EXPECT_TRUE(setupOpened);

    QStringList expected;
    for (const Setting& setting : settings)
        expected << setting.key + "=" + setting.readAsDefault;
    expected << "service gone"
             << "models gone";
    EXPECT_EQ(seenAtSetupJob.join('\n').toStdString(), expected.join('\n').toStdString());
    EXPECT_EQ(defaults.object("acceptedLegalVersion"), "2026-09-24");
    EXPECT_EQ(defaults.object("acceptedLegalAt").toDateTime(), acceptedAt);

    // The next launch reads the same from the file: the kept keys and the model the reset chose.
    desktop.flush();
    const platform::JsonUserDefaults nextLaunch(platform::JsonUserDefaults::defaultFilePath());
    QStringList stored = nextLaunch.keys();
    stored.sort();
    EXPECT_EQ(stored.join(' ').toStdString(), "acceptedLegalAt acceptedLegalVersion transcriptionModel");
    EXPECT_EQ(nextLaunch.object("acceptedLegalVersion"), "2026-09-24");
    EXPECT_EQ(nextLaunch.object("acceptedLegalAt").toDateTime(), acceptedAt);
    EXPECT_EQ(nextLaunch.object(AppSettings::Keys::transcriptionModel), "appleOnDevice");

    EXPECT_EQ(bytesOf(history), historyBefore) << "the Dictate Log is not touched";
    DictationLogStore reread(history);
    reread.waitUntilLoaded();
    ASSERT_EQ(reread.entries().size(), 3);
    EXPECT_EQ(reread.entries().front().text, "third words");
}

} // namespace
