// The floating widget on an X server with no compositing manager, on its real timers: the
// window is shaped to its cards, and what the screen shows of it while cards come and go
// (listening, processing, result, dismissed) is read back from the screen many times a
// second. A half-transparent pixel of a window that cannot be translucent is drawn darkened
// towards black, so any near-black pixel inside the window's shape that is not the listening
// disc's own black is a fault.
#include "app/AppSettingsSessionPreferences.h"
#include "app/OverlayPanelController.h"
#include "app/OverlayPanelPresenter.h"
#include "app/SessionDoubles.h"
#include "doubles/InMemoryUserDefaults.h"
#include "platform/linux/session/QtMainQueue.h"
#include "platform/linux/x11/X11DesktopWindowSystem.h"
#include "settings/AppSettings.h"
#include "settings/AutoCloseDelay.h"
#include "ui/widget/ListeningCircle.h"
#include "ui/widget/ResultCard.h"
#include "ui/widget/WidgetButtons.h"
#include "ui/widget/VoiceWidgetView.h"
#include "ui/widget/WidgetPanelHost.h"
#include "ui/widget/WidgetPanelWindow.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QApplication>
#include <QCursor>
#include <QToolTip>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

using Keys = AppSettings::Keys;

// What lies under the widget: bright, so that nothing of it reads as black.
const QColor underneath(235, 200, 60);

// Darker than anything the cards paint but the listening disc (the darkest, the card backdrop,
// is grey 0.14: 36).
bool nearBlack(QRgb pixel) { return std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)}) < 28; }

// The region less the pixels within `by` of its edge.
QRegion shrunk(const QRegion& region, int by)
{
    QRegion result = region;
    for (int dx = -by; dx <= by; dx += by)
        for (int dy = -by; dy <= by; dy += by)
            result &= region.translated(dx, dy);
    return result;
}

struct StepRecord {
    int grabs = 0;
    int faultyGrabs = 0;
    QString firstFault;
    int mostCardPixels = 0; // the result card's own grey, to show the card was on screen
};

class WidgetWithoutCompositor : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "needs the test desktop's X server";
        previousQueue = platform::ServiceSlot<platform::MainQueue>::tryGet();
        platform::installMainQueue(&queue);
        queueInstalled = true;
        previousWindows = platform::desktopWindowSystem();
        windows = std::make_unique<platform::X11DesktopWindowSystem>();
        platform::installDesktopWindowSystem(windows.get());
        if (windows->isCompositing())
            GTEST_SKIP() << "a compositing manager runs on this X server";

        defaults.setObject(Keys::soundEnabled, false);
        defaults.setObject(Keys::autoPasteEnabled, false);
        defaults.setObject(Keys::autoCloseDelay, AutoCloseDelay(AutoCloseDelay::off).rawValue());

        backdrop.setWindowFlags(Qt::FramelessWindowHint);
        QPalette palette = backdrop.palette();
        palette.setColor(QPalette::Window, underneath);
        backdrop.setPalette(palette);
        backdrop.setAutoFillBackground(true);
        backdrop.setGeometry(QGuiApplication::primaryScreen()->geometry().adjusted(0, 0, 0, -300));
        backdrop.show();
        waitFor([this] { return screenColour(backdrop.geometry().center()) == underneath.rgb(); }, "the backdrop shows");

        auto voice = std::make_unique<FakeVoiceCapture>(log);
        capture = voice.get();
        controller = std::make_unique<OverlayPanelController>(std::move(voice), services.make(),
                                                              std::make_shared<AppSettingsSessionPreferences>());
        presenter = std::make_unique<OverlayPanelPresenter>(*controller, std::make_shared<AppSettingsSessionPreferences>(),
                                                            liveOverlayPanelHost());
    }
    void TearDown() override
    {
        if (compositor.state() != QProcess::NotRunning) {
            compositor.kill();
            compositor.waitForFinished(5000);
        }
        presenter.reset();
        controller.reset();
        if (windows)
            platform::installDesktopWindowSystem(previousWindows);
        if (queueInstalled)
            platform::installMainQueue(previousQueue);
    }

    QRgb screenColour(QPoint at)
    {
        return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage().pixel(0, 0);
    }

    WidgetPanelWindow* panel() const { return static_cast<WidgetPanelWindow*>(presenter->panel()); }

    // Runs the event loop until `done`, looking at the screen every few milliseconds.
    void waitFor(const std::function<bool()>& done, const QString& step, bool inspecting = false, int limitMs = 20000)
    {
        QEventLoop loop;
        QTimer tick;
        tick.setInterval(4);
        QElapsedTimer elapsed;
        elapsed.start();
        bool timedOut = false;
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            if (inspecting)
                inspect(step);
            if (done()) {
                loop.quit();
            } else if (elapsed.elapsed() > limitMs) {
                timedOut = true;
                loop.quit();
            }
        });
        tick.start();
        loop.exec();
        EXPECT_FALSE(timedOut) << "timed out waiting: " << step.toStdString();
    }

    // One look at the window as the screen shows it.
    void inspect(const QString& step)
    {
        WidgetPanelWindow* window = panel();
        if (!window || !window->isVisible())
            return;
        StepRecord& record = records[step];
        const QRect frame = window->geometry();
        const QImage shot =
            QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
        // Qt takes an empty mask for none: the whole window.
        const QRegion shape = window->mask().isEmpty() ? QRegion(window->rect()) : window->mask();
        // Outside the shape the screen shows the windows below (repainting what the widget
        // uncovered a moment ago); inside, the shape's edges are drawn anti-aliased and the
        // listening disc is black.
        QRegion allowed = QRegion(window->rect()).subtracted(shrunk(shape, 2));
        for (ListeningCircle* card : window->view()->findChildren<ListeningCircle*>()) {
            // The disc at its largest (24 × 1.42 at full voice) and its edge.
            const QPointF c = card->circleArea().center();
            const int r = 38;
            allowed += QRegion(QRect(c.toPoint() - QPoint(r, r), QSize(2 * r, 2 * r)), QRegion::Ellipse);
        }
        int faults = 0;
        int cardPixels = 0;
        QPoint first;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QRgb pixel = shot.pixel(x, y);
                if (std::abs(qRed(pixel) - 36) <= 2 && qRed(pixel) == qGreen(pixel) && qGreen(pixel) == qBlue(pixel))
                    ++cardPixels;
                if (nearBlack(pixel) && !allowed.contains(QPoint(x, y))) {
                    if (faults++ == 0)
                        first = QPoint(x, y);
                }
            }
        ++record.grabs;
        record.mostCardPixels = std::max(record.mostCardPixels, cardPixels);
        if (faults > 0) {
            if (record.faultyGrabs++ == 0)
                record.firstFault = QStringLiteral("%1 near-black pixels, the first at (%2, %3) = %4")
                                        .arg(faults)
                                        .arg(first.x())
                                        .arg(first.y())
                                        .arg(QColor(shot.pixel(first)).name());
        }
    }

    void expectClean(const QString& step)
    {
        const StepRecord record = records.value(step);
        EXPECT_GE(record.grabs, 1) << step.toStdString() << ": the screen was never looked at";
        EXPECT_EQ(record.faultyGrabs, 0) << step.toStdString() << ": " << record.faultyGrabs << " of " << record.grabs
                                         << " looks showed black inside the widget's shape; "
                                         << record.firstFault.toStdString();
    }

    bool cardSettled() const
    {
        const VoiceWidgetView* view = panel() ? panel()->view() : nullptr;
        return view && view->leavingCardCount() == 0 && view->currentCard()
               && !view->currentCard()->WidgetCard::isAnimating();
    }

    platform::QtMainQueue queue;
    platform::MainQueue* previousQueue = nullptr;
    bool queueInstalled = false;
    std::unique_ptr<platform::X11DesktopWindowSystem> windows;
    platform::DesktopWindowSystem* previousWindows = nullptr;
    InMemoryUserDefaults defaults;
    QWidget backdrop;
    SessionEventLog log;
    FakeSessionServices services{log};
    FakeVoiceCapture* capture = nullptr;
    std::unique_ptr<OverlayPanelController> controller;
    std::unique_ptr<OverlayPanelPresenter> presenter;
    QMap<QString, StepRecord> records;
    QProcess compositor;
};

TEST_F(WidgetWithoutCompositor, CardsComingAndGoingNeverShowBlackInsideTheWindowsShape)
{
    const QString listening = QStringLiteral("listening comes in");
    controller->toggleDictation();
    waitFor(
        [&] {
            return panel() && panel()->isVisible() && panel()->alphaValue() >= 1 && cardSettled()
                   && log.contains("micStart");
        },
        listening, true);

    const QString processing = QStringLiteral("listening gives way to processing");
    controller->toggleDictation();
    waitFor([&] { return log.contains("stop") && cardSettled(); }, processing, true);

    const QString result = QStringLiteral("processing gives way to the result card");
    ASSERT_TRUE(capture->answer(QStringLiteral("hello from the widget on a plain desktop")));
    waitFor([&] { return cardSettled() && !panel()->view()->isAnimating(); }, result, true);

    const QString dismissed = QStringLiteral("the result card is dismissed");
    controller->dismiss();
    waitFor([&] { return !panel()->isVisible(); }, dismissed, true);

    for (const QString& step : {listening, processing, result, dismissed})
        expectClean(step);
    // The looks saw the card itself, not only what is under the window.
    EXPECT_GT(records.value(result).mostCardPixels, 5000) << "the result card's grey was never on the screen";
}

// The widget never becomes the active window, and still the pointer resting on Close or Copy
// shows their hints.
TEST_F(WidgetWithoutCompositor, CloseAndCopyShowTheirTooltipsWithoutTheWidgetTakingTheFocus)
{
    controller->toggleDictation();
    controller->toggleDictation();
    waitFor([&] { return log.contains("stop"); }, "processing");
    ASSERT_TRUE(capture->answer(QStringLiteral("hints without the focus")));
    waitFor([&] { return cardSettled(); }, "the result card");
    auto* card = qobject_cast<ResultCard*>(panel()->view()->currentCard());
    ASSERT_NE(card, nullptr);
    const std::pair<QWidget*, QString> buttons[] = {{card->closeButton(), ResultCard::closeTooltip()},
                                                    {card->copyButton(), ResultCard::copyTooltip()}};
    for (const auto& [button, tip] : buttons) {
        QToolTip::hideText();
        // The real pointer, so that the X server reports the motion.
        QCursor::setPos(button->mapToGlobal(button->rect().center()) + QPoint(1, 0));
        QCursor::setPos(button->mapToGlobal(button->rect().center()));
        // Qt's own delay before a hint, on its real clock.
        waitFor([&] { return QToolTip::isVisible() && QToolTip::text() == tip; }, "the hint " + tip, false, 10000);
        EXPECT_NE(QApplication::activeWindow(), panel());
    }
    QToolTip::hideText();
}

// The usual login order: the application first, the compositing manager a moment later (with
// the shadows it casts under windows). The widget follows it at once: its window is whole and
// its card translucent, and the manager casts no shadow box around the empty window; when the
// manager quits, the window is shaped to its card again.
TEST_F(WidgetWithoutCompositor, ACompositorStartedLaterGivesGlassAndNoShadowBox)
{
    controller->toggleDictation();
    controller->toggleDictation();
    waitFor([&] { return log.contains("stop"); }, "processing");
    ASSERT_TRUE(capture->answer(QStringLiteral("the compositor comes later")));
    waitFor([&] { return cardSettled() && !panel()->view()->isAnimating() && !panel()->mask().isEmpty(); },
            "the result card, shaped");

    int changes = 0;
    QObject context;
    windows->observeCompositing(&context, [&] { ++changes; });
    compositor.start(QStringLiteral("xcompmgr"), {QStringLiteral("-c")});
    ASSERT_TRUE(compositor.waitForStarted(10000)) << "xcompmgr is not installed";
    const QRect frame = panel()->geometry();
    const QRectF card = panel()->view()->currentCard()->contentFrame().translated(frame.topLeft());
    const QPoint cardInside = QPoint(int(card.left() + 8), int(card.center().y()));
    auto translucent = [&] {
        const QRgb pixel = screenColour(cardInside);
        return qRed(pixel) - qBlue(pixel) > 6; // the yellow backdrop shows through the grey
    };
    waitFor([&] { return windows->isCompositing() && changes > 0 && panel()->mask().isEmpty() && translucent(); },
            "glass once the compositor runs");
    // Give the compositor time to draw what it would: the shadows of the windows it manages.
    QEventLoop settle;
    QTimer::singleShot(1500, &settle, &QEventLoop::quit);
    settle.exec();
    const QPoint empty[] = {frame.bottomLeft() + QPoint(6, -6), frame.bottomRight() + QPoint(-6, -6),
                            frame.bottomLeft() + QPoint(frame.width() / 2, 4),
                            frame.topRight() + QPoint(4, frame.height() / 2)};
    for (const QPoint& at : empty) {
        const QColor seen(screenColour(at));
        EXPECT_LE(std::abs(seen.red() - underneath.red()) + std::abs(seen.green() - underneath.green())
                      + std::abs(seen.blue() - underneath.blue()),
                  12)
            << "at (" << at.x() << ", " << at.y() << ") the screen shows " << seen.name().toStdString()
            << " instead of what lies under the empty window";
    }

    const int before = changes;
    compositor.terminate();
    ASSERT_TRUE(compositor.waitForFinished(10000));
    waitFor([&] { return !windows->isCompositing() && changes > before && !panel()->mask().isEmpty(); },
            "shaped again once the compositor quits");
}

} // namespace
