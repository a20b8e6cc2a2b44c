// The Setup window's content offscreen: the screen chosen from the job's state, the buttons
// and what they record and start, Return, the progress bar from sampled bytes on the virtual
// clock, the key in the Done text, and the legal line's links; plus the legal documents.
#include "ui/ApplicationAppearance.h"
#include "doubles/InMemoryUserDefaults.h"
#include "doubles/VirtualMainQueue.h"
#include "platform/BackgroundQueues.h"
#include "platform/FileLocations.h"
#include "settings/AppSettings.h"
#include "support/ViewRendering.h"
#include "ui/MonoStyle.h"
#include "ui/controls/HoverButton.h"
#include "ui/setup/LegalDocuments.h"
#include "speechservice/ASRResetCoordinator.h"
#include "ui/setup/SetupView.h"
#include "ui/text/LinkedText.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QUrl>

#include <atomic>

#include <gtest/gtest.h>

namespace {

// The flags and the status play the job's state, which the view reads through the lambdas in
// make(); the counters and the list of addresses record what the view asked for in return.
struct SetupViewTest : ::testing::Test {
    VirtualMainQueue queue;
    InMemoryUserDefaults defaults;
    bool succeeded = false;
    bool resetting = false;
    QString status;
    // The view's callback, set when it registers in make(). A test changes the flags first and
    // then calls this, as a job would on a change of state.
    std::function<void()> changed;
    int starts = 0;
    int closes = 0;
    // Atomic because the samples run in the background while the test writes the value on its own
    // thread.
    std::atomic<qint64> bytes{0};
    std::vector<QUrl> opened;

    // Returns a view that has been shown and laid out once. The job's lambdas capture the fixture,
    // so the view must not outlive it.
    std::unique_ptr<SetupView> make()
    {
        SetupView::Job job;
        job.didSucceed = [this] { return succeeded; };
        job.isResetting = [this] { return resetting; };
        job.statusText = [this] { return status; };
        job.observe = [this](QObject*, std::function<void()> onChange) { changed = std::move(onChange); };
        // Behaves like a job that starts at once. The flag is set before the notification, because
        // the view reads the state again inside changed() and would otherwise still find no job
        // running.
        job.start = [this] {
            ++starts;
            resetting = true;
            changed();
        };
        job.downloadedBytes = [this] { return bytes.load(); };
        auto view =
            std::make_unique<SetupView>([this] { ++closes; }, job, [this](const QUrl& url) { opened.push_back(url); });
        view->show();
        viewtest::render(*view);
        return view;
    }
    // Delivers the key press straight to the view and returns when it is handled, so no window
    // needs the keyboard focus.
    void pressReturn(SetupView& view)
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(&view, &press);
    }
};

TEST_F(SetupViewTest, AFreshInstallShowsWelcomeWithDownloadAndNoStatusLine)
{
    auto view = make();
    EXPECT_EQ(view->screen(), SetupView::Screen::welcome);
    EXPECT_EQ(view->width(), 360);
    ASSERT_NE(view->defaultButton(), nullptr);
    EXPECT_EQ(view->defaultButton()->text(), "Download");
    EXPECT_EQ(view->secondaryButton()->text(), "Later");
    const QStringList texts = view->texts();
    // Exactly two texts: an empty status must not leave an empty third line behind.
    EXPECT_EQ(texts.size(), 2) << texts.join(" | ").toStdString();
    EXPECT_EQ(texts[0], "Welcome to vantu dictate");
}

TEST_F(SetupViewTest, DownloadRecordsTheAcceptanceStartsTheJobAndShowsDownloading)
{
    auto view = make();
    EXPECT_FALSE(LegalDocuments::hasAcceptedCurrentVersion());
    pressReturn(*view);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(defaults.object("acceptedLegalVersion"), "2026-09-24");
    EXPECT_EQ(defaults.object("acceptedLegalAt").typeId(), QMetaType::QDateTime);
    EXPECT_TRUE(LegalDocuments::hasAcceptedCurrentVersion());
    EXPECT_EQ(view->screen(), SetupView::Screen::downloading);
    EXPECT_EQ(view->defaultButton(), nullptr) << "no button of the Downloading screen answers Return";
    // With no default button a second Return must neither start the job again nor close the
    // window.
    pressReturn(*view);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(closes, 0);
}

TEST_F(SetupViewTest, LaterRecordsTheAcceptanceAndOnlyCloses)
{
    auto view = make();
    view->secondaryButton()->click();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(starts, 0);
    EXPECT_TRUE(LegalDocuments::hasAcceptedCurrentVersion());
    // The stored version must match exactly: one trailing space is enough to make it not accepted,
    // and so is a number in place of the string.
    defaults.setObject("acceptedLegalVersion", "2026-09-24 ");
    EXPECT_FALSE(LegalDocuments::hasAcceptedCurrentVersion());
    defaults.setObject("acceptedLegalVersion", 20260924);
    EXPECT_FALSE(LegalDocuments::hasAcceptedCurrentVersion());
}

TEST_F(SetupViewTest, AFailedJobLeavesItsLineAboveTryAgain)
{
    // A status line while no job runs and none has succeeded is how the view recognises a failure,
    // so it returns to the welcome screen with "Try Again".
    status = "The download couldn't finish. Check your internet connection and click Try Again.";
    auto view = make();
    EXPECT_EQ(view->screen(), SetupView::Screen::welcome);
    EXPECT_EQ(view->defaultButton()->text(), "Try Again");
    EXPECT_TRUE(view->texts().contains(status));
    view->defaultButton()->click();
    EXPECT_EQ(starts, 1);
}

TEST_F(SetupViewTest, AnAddressInTheStatusLineIsALinkThatOpensIt)
{
    status = ASRResetCoordinator::statusLine(ASRServiceInstaller::InstallError::uvNotFound());
    auto view = make();
    EXPECT_TRUE(view->texts().contains(status));
    auto* line = view->findChild<LinkedText*>();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->links(), QList<QUrl>{QUrl(ASRResetCoordinator::uvInstallationPage())});
    EXPECT_TRUE(line->text().contains("<a href=\"" + ASRResetCoordinator::uvInstallationPage() + "\">"));
    // Emits the label's signal by hand in place of a mouse click, which makes the test independent
    // of where the link lies on screen.
    emit line->linkActivated(line->links().first().toString());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl(ASRResetCoordinator::uvInstallationPage()));
}

TEST(LinkedTextMarkup, EscapesTheTextAndLeavesTheSentencesFullStopOutOfTheAddress)
{
    // The ampersand is escaped in the link's target and in its visible text alike. The full stop
    // after "z=2" stays outside the link, and the angle brackets that follow are shown as plain
    // characters.
    EXPECT_EQ(LinkedText::markup("See https://a.example/x?y=1&z=2. <b>"),
              "See <a href=\"https://a.example/x?y=1&amp;z=2\">https://a.example/x?y=1&amp;z=2</a>. &lt;b&gt;");
    EXPECT_EQ(LinkedText::markup("no address here"), "no address here");
}

TEST_F(SetupViewTest, TheBarFollowsTheSampledBytesOnlyWhileTheJobRuns)
{
    resetting = true;
    status = "Downloading Parakeet";
    auto view = make();
    EXPECT_EQ(view->progress(), std::nullopt) << "indeterminate before any byte";
    bytes = 1'500'000'000;
    // The clock sets off a sample, but its result comes back from the background, so the queue is
    // run until the view has taken it over.
    queue.advance(1.0);
    ASSERT_TRUE(queue.runUntil([&] { return view->downloadedBytes() == 1'500'000'000; }));
    ASSERT_TRUE(view->progress().has_value());
    // 1.5 of the 3 billion bytes that count as the whole.
    EXPECT_DOUBLE_EQ(*view->progress(), 0.5);
    EXPECT_TRUE(view->texts().contains("Downloading Parakeet"));

    // The flag drops without changed() being called, so the sampling has to see for itself that
    // the job is over. The new byte count must then never reach the view.
    resetting = false;
    bytes = 2'000'000'000;
    queue.advance(3.0);
    queue.runUntilIdle();
    EXPECT_EQ(view->downloadedBytes(), 1'500'000'000) << "no sampling once the job ended";
}

// An open setup window that is not downloading has nothing to sample: no timer wakes the app.
TEST_F(SetupViewTest, NothingTicksUnlessADownloadRuns)
{
    auto view = make();
    queue.advance(0.5); // focus and hover animations end; their frames are timer ticks too
    const quint64 before = queue.timerTicks();
    // The ticks are counted over ten quiet seconds, so even a slow repeating timer would show up.
    queue.advance(10.0);
    EXPECT_EQ(queue.timerTicks(), before) << "the welcome screen kept a timer running";

    pressReturn(*view); // Download: the job starts
    ASSERT_TRUE(resetting);
    queue.advance(3.0);
    // At least one tick a second over three seconds. It is a lower bound because animations add
    // ticks of their own.
    EXPECT_GE(queue.timerTicks(), before + 3);
    // The samples' folder walks run in the background; their results land here, not after the test.
    platform::waitForBackgroundWork();
    queue.runUntilIdle();

    resetting = false;
    succeeded = true;
    // Here the end of the job is announced, and the sampling timer must stop along with the change
    // to the Done screen.
    changed();
    queue.advance(0.5);
    const quint64 done = queue.timerTicks();
    queue.advance(10.0);
    EXPECT_EQ(queue.timerTicks(), done) << "still sampling after the job ended";
}

TEST(SetupViewProgress, IndeterminateBelowOneByteThenCappedAt99Percent)
{
    EXPECT_EQ(SetupView::progressFor(0), std::nullopt);
    EXPECT_DOUBLE_EQ(*SetupView::progressFor(1'500'000'000), 0.5);
    // 3.2 of 3 billion would be about 107 percent, and exactly 3 billion would be 100. Both are
    // held at 99, so the bar never looks finished while the job still runs.
    EXPECT_DOUBLE_EQ(*SetupView::progressFor(3'200'000'000), 0.99);
    EXPECT_DOUBLE_EQ(*SetupView::progressFor(3'000'000'000), 0.99);
}

TEST_F(SetupViewTest, DoneNamesTheStoredKeyAndReturnStartsDictating)
{
    struct Case {
        QVariant stored;
        const char* label;
    };
    // An absent key and an unknown one both give Control, so the sentence names a key in every
    // case.
    const Case cases[] = {{"fn", "Fn"}, {"shift", "Shift"}, {{}, "Control (Ctrl)"}, {"hyper", "Control (Ctrl)"}};
    succeeded = true;
    for (const Case& c : cases) {
        if (c.stored.isValid())
            defaults.setObject(AppSettings::Keys::triggerKey, c.stored);
        else
            defaults.removeObject(AppSettings::Keys::triggerKey);
        auto view = make();
        EXPECT_EQ(view->screen(), SetupView::Screen::done);
        EXPECT_TRUE(view->texts().contains(QStringLiteral("Double-tap %1 anywhere to start dictating, and double-tap again "
                                                          "to stop. Your words are typed where your cursor is.")
                                               .arg(QString::fromUtf8(c.label))))
            << view->texts().join(" | ").toStdString();
    }
    // The loop only looked at its views, so the close counter is still 0 and the single Return
    // below accounts for the 1.
    auto view = make();
    EXPECT_EQ(view->defaultButton()->text(), "Start Dictating");
    pressReturn(*view);
    EXPECT_EQ(closes, 1);
}

TEST_F(SetupViewTest, TheScreenFollowsTheJobAtOnce)
{
    auto view = make();
    resetting = true;
    // The clock is not moved and the queue is not run in this test: the screen must have changed
    // by the time the callback returns.
    changed();
    EXPECT_EQ(view->screen(), SetupView::Screen::downloading);
    resetting = false;
    succeeded = true;
    changed();
    EXPECT_EQ(view->screen(), SetupView::Screen::done);
}

TEST_F(SetupViewTest, LegalLinksOpenTheirDocumentsAndAnythingElseTheLicence)
{
    auto view = make();
    ASSERT_NE(view->legalLine(), nullptr);
    // With this off, QLabel reports a clicked link through its signal and does not open it itself,
    // so the view decides what is opened.
    EXPECT_FALSE(view->legalLine()->openExternalLinks());
    view->activateLegalLink("vantu-legal://privacy");
    view->activateLegalLink("vantu-legal://license");
    // An address that is neither of the two known ones is not passed on; the licence is opened in
    // its place.
    view->activateLegalLink("https://example.com/else");
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_TRUE(opened[0].toLocalFile().endsWith("/Privacy Policy.txt"));
    EXPECT_TRUE(opened[1].toLocalFile().endsWith("/License Agreement.txt"));
    EXPECT_TRUE(opened[2].toLocalFile().endsWith("/License Agreement.txt"));
    QFile file(opened[0].toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file handed out must match the application's own document byte for byte, and the next
    // check wants it unreadable for the group and for others.
    EXPECT_EQ(file.readAll(), *LegalDocuments::text(LegalDocuments::Document::privacy));
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
}

TEST_F(SetupViewTest, TheLegalLineTakesTheNewAppearancesColoursWhileShown)
{
    // Both directions are tried, each with a view that is already on screen when the appearance
    // changes.
    for (const bool from : {false, true}) {
        const bool to = !from;
        ApplicationAppearance::apply(from);
        auto view = make();
        ASSERT_NE(view->legalLine(), nullptr);
        ApplicationAppearance::apply(to);
        const QImage image = viewtest::render(*view);
        QLabel* line = view->legalLine();
        const QRect area(line->mapTo(view.get(), QPoint(0, 0)), line->size());
        // The window's background in the new appearance, against which the strongest ink is
        // measured.
        const QColor window = to ? QColor(30, 30, 30) : QColor(242, 242, 242);
        // The links are the line's strongest ink: primary, black or white.
        const QColor ink = viewtest::ink(image, area, window);
        EXPECT_TRUE(viewtest::near(ink, mono::primary(to), 40)) << "from dark " << from << ": " << ink;
    }
    // The appearance outlives the test and this fixture has no TearDown to restore it, so dark is
    // put back here.
    ApplicationAppearance::apply(true);
}

TEST(LegalDocumentsTest, TheThreeDocumentsTravelWithTheApplication)
{
    using D = LegalDocuments::Document;
    for (D d : {D::license, D::privacy, D::thirdPartyNotices}) {
        const auto text = LegalDocuments::text(d);
        // Stops the test if a document is absent, since the next line dereferences the optional.
        // The size check then rules out one that is present but nearly empty.
        ASSERT_TRUE(text.has_value()) << LegalDocuments::resourceName(d).toStdString();
        EXPECT_GT(text->size(), 500);
    }
    const QString notices = QString::fromUtf8(*LegalDocuments::text(D::thirdPartyNotices));
    for (const char* name : {"Qt", "PocketSphinx", "libsoxr", "libsndfile", "FastAPI", "Uvicorn", "python-multipart", "MLX",
                             "parakeet-mlx", "faster-whisper", "CC BY 4.0"})
        EXPECT_TRUE(notices.contains(QString::fromUtf8(name))) << name;
}

} // namespace
