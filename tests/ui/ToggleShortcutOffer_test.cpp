// The Settings row that adds the desktop's toggle shortcut: shown only where a shortcut can be
// added, it asks first, adds nothing when cancelled, and shows what was added.
#include "app/AppSettingsSessionPreferences.h"
#include "app/OverlayPanelController.h"
#include "app/SessionDoubles.h"
#include "doubles/FakeAccessibilityTrust.h"
#include "doubles/FakeSpeechRecognizerCatalog.h"
#include "doubles/InMemoryUserDefaults.h"
#include "doubles/VirtualMainQueue.h"
#include "platform/DesktopShortcuts.h"
#include "support/TemporaryDataFolder.h"
#include "support/ViewRendering.h"
#include "ui/controls/HoverPillButton.h"
#include "ui/settings/PreferencesView.h"
#include "ui/settings/ToggleShortcutOffer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Drives the settings row against a double that records each shortcut request and holds back its
// answer. Where a shortcut should be on offer, a test installs the double before make() builds the
// view, clicks the row's button, finds the visible message box among the application's top-level
// widgets and clicks one of its buttons by label. Because the double keeps the callback in
// pending, the test plays the desktop's part and decides when the outcome arrives. TearDown
// uninstalls the double and schedules left-over boxes for deletion.
struct RecordingShortcuts : platform::DesktopShortcuts {
    bool available = true;
    std::vector<Shortcut> added;
    // Holds the latest request's callback; another addShortcut replaces it, and calling it before
    // a request has come in throws std::bad_function_call.
    std::function<void(const QString&)> pending;
    bool canAddShortcut() const override { return available; }
    QString settingsLocation() const override { return QStringLiteral("the desktop's keyboard settings"); }
    void addShortcut(const Shortcut& shortcut, std::function<void(const QString&)> done) override
    {
        added.push_back(shortcut);
        pending = std::move(done);
    }
};

struct ShortcutRowTest : ::testing::Test {
    VirtualMainQueue queue;
    InMemoryUserDefaults defaults;
    FakeAccessibilityTrust trust;
    FakeSpeechRecognizerCatalog catalog;
    TemporaryDataFolder data;
    SessionEventLog log;
    FakeSessionServices services{log};
    OverlayPanelController overlay{std::make_unique<FakeVoiceCapture>(log), services.make(),
                                   std::make_shared<AppSettingsSessionPreferences>()};
    RecordingShortcuts shortcuts;

    void TearDown() override
    {
        // The installed pointer leads to a member of this fixture, so it has to be withdrawn
        // before the fixture is destroyed.
        platform::installDesktopShortcuts(nullptr);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w))
                w->deleteLater();
        QCoreApplication::processEvents();
    }
    std::unique_ptr<PreferencesView> make()
    {
        // No test here starts a reset, so the job just has to report that none is running.
        PreferencesView::ResetJob job;
        job.isResetting = [] { return false; };
        job.statusText = [] { return QString(); };
        job.observe = [](QObject*, std::function<void()>) {};
        job.confirmAndReset = [] {};
        auto view = std::make_unique<PreferencesView>(
            &overlay, [](double) {}, job);
        view->show();
        viewtest::render(*view);
        return view;
    }
    static QMessageBox* openBox()
    {
        // An answered box can stay in this list, hidden, until it is deleted. The visibility check
        // keeps it from being taken for the next one.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                return box;
        return nullptr;
    }
    static QAbstractButton* button(QMessageBox* box, const QString& text)
    {
        for (QAbstractButton* b : box->buttons())
            if (b->text() == text)
                return b;
        return nullptr;
    }
};

TEST_F(ShortcutRowTest, NoRowWhereNoShortcutCanBeAdded)
{
    EXPECT_EQ(make()->addShortcutButton(), nullptr);
    // The second way to get no row: a desktop is installed but reports that it cannot add
    // shortcuts.
    shortcuts.available = false;
    platform::installDesktopShortcuts(&shortcuts);
    EXPECT_EQ(make()->addShortcutButton(), nullptr);
}

TEST_F(ShortcutRowTest, CancellingAddsNothing)
{
    platform::installDesktopShortcuts(&shortcuts);
    auto view = make();
    ASSERT_NE(view->addShortcutButton(), nullptr);
    view->addShortcutButton()->click();
    QMessageBox* question = openBox();
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(question->text().contains(QStringLiteral("Super+Alt+D")));
    button(question, QStringLiteral("Cancel"))->click();
    // Lets work queued by the click run first, so that an empty list really means nothing was
    // requested.
    QCoreApplication::processEvents();
    EXPECT_TRUE(shortcuts.added.empty());
}

TEST_F(ShortcutRowTest, AgreeingAddsTheToggleCommandAndShowsWhatWasAdded)
{
    platform::installDesktopShortcuts(&shortcuts);
    auto view = make();
    view->addShortcutButton()->click();
    QMessageBox* question = openBox();
    ASSERT_NE(question, nullptr);
    button(question, QStringLiteral("Add Shortcut"))->click();
    QCoreApplication::processEvents();
    ASSERT_EQ(shortcuts.added.size(), 1u);
    // Built from the running test program's own path, which shows that the row passes that path
    // on; the literals below pin the rest.
    const auto expected = ToggleShortcutOffer::shortcutFor(QCoreApplication::applicationFilePath());
    EXPECT_EQ(shortcuts.added[0].command, expected.command);
    EXPECT_TRUE(expected.command.endsWith(QStringLiteral("' --toggle")));
    EXPECT_EQ(shortcuts.added[0].binding, QStringLiteral("<Super><Alt>d"));
    EXPECT_EQ(openBox(), nullptr) << "nothing is shown before the desktop answered";

    shortcuts.pending(QString());
    QMessageBox* outcome = openBox();
    ASSERT_NE(outcome, nullptr);
    EXPECT_EQ(outcome->windowTitle(), QStringLiteral("Shortcut added"));
    EXPECT_TRUE(outcome->text().contains(expected.command));
    EXPECT_TRUE(outcome->text().contains(QStringLiteral("the desktop's keyboard settings")));
}

TEST(ToggleShortcutCommand, QuotesThePathForTheDesktopsCommandLine)
{
    // Nothing can be escaped inside single quotes in a shell, so a quote in the path closes the
    // quoting, adds an escaped quote and reopens it: it's becomes it'\''s.
    EXPECT_EQ(ToggleShortcutOffer::shortcutFor(QStringLiteral("/opt/it's here/vantu-dictate")).command,
              QStringLiteral("'/opt/it'\\''s here/vantu-dictate' --toggle"));
}

} // namespace
