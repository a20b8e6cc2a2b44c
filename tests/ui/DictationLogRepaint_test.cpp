// The Dictate Log as the screen shows it, through the window's own backing store and partial
// repaints: after each change of the store (a row deleted at the top, middle or bottom, a
// transcript added to an empty or a full log, Delete All) the window must hold exactly the
// pixels a freshly built window of the same store draws, with and without glass. Old rows
// drawn over by new ones, or a leftover empty state, show up as a difference.
#include "ui/ApplicationAppearance.h"
#include "shell/TopAnchoredWindow.h"
#include "doubles/FakeDesktopWindowSystem.h"
#include "doubles/InMemoryPasteboard.h"
#include "doubles/InMemoryUserDefaults.h"
#include "doubles/VirtualMainQueue.h"
#include "log/DictationLogStore.h"
#include "ui/controls/MonoGlassWindow.h"
#include "ui/log/DictationLogView.h"

#include <QApplication>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

struct Change {
    const char* name;
    int entriesBefore;
    std::function<void(DictationLogStore&)> apply;
};

QString transcript(int n)
{
    // Rows of different heights, some over several lines.
    return QStringLiteral("Transcript %1: ").arg(n)
           + QStringLiteral("words that wrap onto the next line ").repeated(1 + n % 4);
}

std::unique_ptr<QWidget> openLog(DictationLogStore& store)
{
    // Hosted as the application hosts it: the glass content inside an ordinary window.
    auto window = std::make_unique<TopAnchoredWindow>(new MonoGlassWindow(new DictationLogView(store, [](auto&&...) {})));
    window->setContentSize(QSize(DictationLogView::viewWidth, DictationLogView::viewHeight));
    window->show();
    return window;
}

// What the window's backing store holds once the pending repaints have run.
QImage onScreen(QWidget& window)
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents();
    return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_ARGB32);
}

int differingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differing += a.pixel(x, y) != b.pixel(x, y);
    return differing;
}

class LogRepaint : public ::testing::TestWithParam<bool> {
protected:
    VirtualMainQueue queue;
    InMemoryUserDefaults defaults;
    InMemoryPasteboard pasteboard;
    FakeDesktopWindowSystem windowSystem;
};

TEST_P(LogRepaint, AfterEachChangeTheWindowShowsWhatAFreshlyBuiltOneShows)
{
    windowSystem.compositing = GetParam();
    const Change changes[] = {
        {"delete the first row", 6, [](DictationLogStore& s) { s.remove(s.entries().first()); }},
        {"delete a middle row", 6, [](DictationLogStore& s) { s.remove(s.entries()[2]); }},
        {"delete the last row", 3, [](DictationLogStore& s) { s.remove(s.entries().last()); }},
        {"delete the only row", 1, [](DictationLogStore& s) { s.remove(s.entries().first()); }},
        {"add to an empty log", 0, [](DictationLogStore& s) { s.add(QStringLiteral("the first words")); }},
        {"add to a full screen", 6, [](DictationLogStore& s) { s.add(transcript(40)); }},
        {"delete all", 6, [](DictationLogStore& s) { s.clear(); }},
    };
    for (bool dark : {true, false}) {
        ApplicationAppearance::apply(dark);
        for (const Change& change : changes) {
            SCOPED_TRACE(std::string(change.name) + (dark ? ", dark" : ", light"));
            DictationLogStore store{std::nullopt};
            for (int i = 0; i < change.entriesBefore; ++i)
                store.add(transcript(i));
            auto window = openLog(store);
            onScreen(*window);
            change.apply(store);
            const QImage changed = onScreen(*window);
            window->hide();

            auto fresh = openLog(store);
            const QImage expected = onScreen(*fresh);
            EXPECT_EQ(differingPixels(changed, expected), 0);
        }
    }
    ApplicationAppearance::apply(true);
}

INSTANTIATE_TEST_SUITE_P(GlassOrPlain, LogRepaint, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Compositing" : "NotCompositing"; });

} // namespace
