// One frame of the floating widget: what the 30-a-second repaint of the listening circle costs
// while the voice moves the disc (the level changes every frame), with the region the window
// is shaped to on a desktop without compositing; and the processing and result cards for
// comparison. The goal for a listening frame is well under 1 ms.
#include "app/WidgetState.h"
#include "platform/DesktopWindowSystem.h"
#include "platform/linux/files/JsonUserDefaults.h"
#include "ui/widget/VoiceWidgetView.h"

#include "BenchmarkMain.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cmath>

namespace {

// A clock the benchmark moves on by one frame (1/30 s) at a time; nothing posted runs.
class FrameClock : public platform::MainQueue {
public:
    void post(std::function<void()>) override {}
    std::shared_ptr<platform::WorkItem> after(double, std::function<void()>) override
    {
        return std::make_shared<platform::WorkItem>();
    }
    std::shared_ptr<platform::RepeatingTimer> every(double, std::function<void()>) override
    {
        struct Timer : platform::RepeatingTimer {
            void invalidate() override {}
            bool isValid() const override { return true; }
        };
        return std::make_shared<Timer>();
    }
    double now() const override { return now_; }
    QDateTime currentDate() const override { return QDateTime::currentDateTimeUtc(); }
    bool isMainThread() const override { return true; }
    void step() { now_ += 1.0 / 30; }

private:
    double now_ = 0;
};

struct Bench {
    FrameClock clock;
    QTemporaryDir dir;
    platform::JsonUserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
    Bench()
    {
        platform::installMainQueue(&clock);
        platform::installUserDefaults(&defaults);
    }
    ~Bench()
    {
        platform::installUserDefaults(nullptr);
        platform::installMainQueue(nullptr);
    }
};

// The widget's window keeps a premultiplied ARGB backing store of its size; a frame clears it
// and paints the cards into it.
void paintFrame(VoiceWidgetView& view, QImage& backing)
{
    backing.fill(Qt::transparent);
    view.render(&backing, QPoint(), QRegion(), QWidget::DrawChildren);
}

void BM_ListeningFrame(benchmark::State& state)
{
    Bench bench;
    VoiceWidgetView view({});
    view.setState(WidgetState::listening());
    QImage backing(view.size(), QImage::Format_ARGB32_Premultiplied);
    int frame = 0;
    for (auto _ : state) {
        // A voice: the level swings between silence and loud speech from frame to frame.
        view.setLevel(0.25 + 0.2 * std::sin(frame * 0.7) + 0.15 * std::sin(frame * 2.3));
        bench.clock.step();
        paintFrame(view, backing);
        benchmark::DoNotOptimize(view.paintedRegion());
        ++frame;
    }
}
BENCHMARK(BM_ListeningFrame)->Unit(benchmark::kMicrosecond);

void BM_ProcessingFrame(benchmark::State& state)
{
    Bench bench;
    VoiceWidgetView view({});
    view.setState(WidgetState::processing());
    QImage backing(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        bench.clock.step();
        paintFrame(view, backing);
    }
}
BENCHMARK(BM_ProcessingFrame)->Unit(benchmark::kMicrosecond);

void BM_ResultFrame(benchmark::State& state)
{
    Bench bench;
    VoiceWidgetView view({});
    view.setState(WidgetState::result(QStringLiteral("Let's meet at the station at six and take the early train."), false));
    for (int i = 0; i < 60; ++i)
        bench.clock.step();
    QImage backing(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        paintFrame(view, backing);
}
BENCHMARK(BM_ResultFrame)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    static BenchmarkMode mode(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
