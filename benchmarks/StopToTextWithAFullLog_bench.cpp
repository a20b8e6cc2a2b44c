// The real application with a full history (500 transcripts of about 4 kB): from the user's
// stop to the text in another program's window, in launches that never open the Dictate Log
// and in launches that open it from the status menu and close it again first, interleaved in
// one run (never, opened, opened, never, ...). Needs the private desktop of the tests (DISPLAY,
// PULSE_SERVER with the virtual microphone "vmic"; scripts/lib/test-desktop.sh). Each launch
// gets a fresh home and history; its dictations are started and stopped with the status menu's
// toggle (through a status-notifier host on a private bus, as a panel clicks it) while the
// test voice plays into the microphone. The time runs from the stop click to the text window's
// file changing. Counters: the median, lowest and highest stop → text of each kind (ms), over
// the later dictations of a launch (`never_*`, `opened_*`) and over the first ones
// (`*_first_*`: the first of a launch is slower in both kinds), the Log's click → shown (ms), and
// the machine's load (1-minute average) at the start and the end.
// A first launch, not counted, measures the decoder's mean from the voice; every counted launch
// starts from it, as a user's launches do after their first dictation ever (which is slow: the
// decoder has no mean yet).
// Short mode: one launch of each kind, three dictations each (five each normally).
// `--realtimekit`: the tests' stand-in RealtimeKit (tests/platform/standin_realtimekit.py, which
// needs root to lower a nice level) answers the app on the private bus as its system bus, so the
// decoder runs at the priority a desktop with rtkit grants; without it, on a busy machine the
// decoder's backlog outweighs everything else measured here.
#include "support/StatusNotifierHost.h"

#include "BenchmarkOptions.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include <unistd.h>

namespace {

int launchesOfEachKind = 3;
bool withRealtimeKit = false;
int dictationsPerLaunch = 5;

double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : 0;
}

bool waitFor(const std::function<bool()>& done, int limitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForFinished(15000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString longTranscript(int n)
{
    static const QStringList words = QStringLiteral("so the numbers from the second quarter need another look before "
                                                    "anyone signs off on the plan for the new office")
                                         .split(' ');
    QString text;
    for (int i = 0; text.size() < 4000; ++i)
        text += words[(i * 7 + n) % words.size()] + QLatin1Char(' ');
    return text.trimmed();
}

bool writeFullHistory(const QString& path)
{
    QJsonArray entries;
    for (int i = 0; i < 500; ++i)
        entries.append(QJsonObject{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                                   {"date", 787654321.0 - i * 3600.0},
                                   {"text", longTranscript(i)}});
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(entries).toJson(QJsonDocument::Compact)) > 0;
}

QString visibleWindow(const QString& name)
{
    return run("xdotool", {"search", "--onlyvisible", "--name", "^" + name + "$"}).section('\n', 0, 0);
}

// CPU time the application's main thread (or, `wholeProcess`, all its threads) has used so far
// (ms).
double cpuMs(qint64 pid, bool wholeProcess = false)
{
    QFile file(wholeProcess ? QStringLiteral("/proc/%1/stat").arg(pid) : QStringLiteral("/proc/%1/task/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = file.readAll();
    // The fields after the command's closing parenthesis: utime and stime are the 12th and 13th.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) * 1000.0 / sysconf(_SC_CLK_TCK);
}

// The decoder's means in an application's data folder, copied from `from` to `to`.
void copyMeans(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    for (const QString& name : QDir(from).entryList({"pocketsphinx-mean-*"}, QDir::Files))
        QFile::copy(from + "/" + name, to + "/" + name);
}

qint64 fileSize(const QString& path) { return QFileInfo(path).exists() ? QFileInfo(path).size() : -1; }

// One launch of the application with a full history, its text window and its status menu.
class Launch {
public:
    explicit Launch(const QString& phrase) : phrase_(phrase) {}
    QString dataFolder() const { return home_.filePath("data/vantu dictate"); }
    ~Launch()
    {
        for (QProcess* p : {&app_, &pad_, &realtimeKit_}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(10000))
                p->kill();
            p->waitForFinished(5000);
        }
    }

    std::optional<QString> start()
    {
        if (!host_.isRunning())
            return "no private session bus (dbus-daemon)";
        env_ = host_.applicationEnvironment(home_.path());
        if (withRealtimeKit) {
            QProcessEnvironment standInEnv = QProcessEnvironment::systemEnvironment();
            standInEnv.insert("DBUS_SESSION_BUS_ADDRESS", host_.busAddress());
            realtimeKit_.setProcessEnvironment(standInEnv);
            realtimeKit_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            realtimeKit_.start(
                "/usr/bin/python3",
                {QStringLiteral(VANTU_SOURCE_DIR "/tests/platform/standin_realtimekit.py"), realtimeKitLog_});
            if (!waitFor(
                    [&] {
                        QFile log(realtimeKitLog_);
                        return log.open(QIODevice::ReadOnly) && log.readAll().startsWith("ready");
                    },
                    20000))
                return "the stand-in RealtimeKit did not start (python3-dbus?)";
            env_.insert("DBUS_SYSTEM_BUS_ADDRESS", host_.busAddress());
        }
        if (!writeFullHistory(home_.filePath("data/vantu dictate/history.json")))
            return "the history could not be written";
        app_.setProcessEnvironment(env_);
        app_.setProcessChannelMode(QProcess::MergedChannels);
        app_.start(StatusNotifierHost::applicationPath(), {});
        if (!app_.waitForStarted(5000) || !host_.waitForItem(30000))
            return "no status item; the application said: " + QString::fromUtf8(app_.readAll());
        service_ = host_.itemService();
        call("AboutToShow", {0});
        const QString layout =
            run("gdbus", {"call", "--address", host_.busAddress(), "--dest", service_, "--object-path", "/MenuBar",
                          "--method", "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]"});
        logEntry_ = idOf(layout, "Dictate Log");
        toggleEntry_ = idOf(layout, "Start-Stop Dictate");
        if (logEntry_ < 0 || toggleEntry_ < 0)
            return "the status menu has no Dictate Log or toggle: " + layout;
        return std::nullopt;
    }

    // Click → shown, in ms; closed again as the user closes it (Control+W).
    std::optional<double> openAndCloseTheLog()
    {
        QElapsedTimer opening;
        opening.start();
        click(logEntry_);
        QString window;
        if (!waitFor([&] { return !(window = visibleWindow("Dictate Log")).isEmpty(); }, 60000))
            return std::nullopt;
        const double shownMs = opening.nsecsElapsed() / 1e6;
        run("xdotool", {"windowfocus", window});
        if (!waitFor([&] { return run("xdotool", {"getwindowfocus"}) == window; }, 10000))
            return std::nullopt;
        run("xdotool", {"key", "ctrl+w"});
        if (!waitFor([&] { return visibleWindow("Dictate Log").isEmpty(); }, 10000))
            return std::nullopt;
        return shownMs;
    }

    std::optional<QString> startTextWindow()
    {
        pad_.setProcessEnvironment(env_);
        pad_.start(QStringLiteral(VANTU_TEXTPAD), {"--output", typed_, "--title", "full history text window"});
        if (!waitFor([&] { return !(padWindow_ = visibleWindow("full history text window")).isEmpty(); }, 20000))
            return "the text window did not appear";
        return std::nullopt;
    }

    // Stop click → the text window's file changed, in ms; `mainCpuMs`, `allCpuMs`: the
    // application's main thread's and all its threads' CPU time meanwhile.
    std::optional<double> dictate(QString& problem, double& mainCpuMs, double& allCpuMs)
    {
        run("xdotool", {"windowfocus", padWindow_});
        if (!waitFor([&] { return run("xdotool", {"getwindowfocus"}) == padWindow_; }, 5000)) {
            problem = "the text window could not be focused";
            return std::nullopt;
        }
        // A click while the last result card still shows may only dismiss it.
        bool recording = false;
        for (int attempt = 0; attempt < 3 && !recording; ++attempt) {
            click(toggleEntry_);
            recording = waitFor([&] { return records(); }, 5000);
        }
        if (!recording) {
            problem = "the microphone did not open";
            return std::nullopt;
        }
        run("paplay", {"--device=vmic", phrase_});
        // What was played last is still in the sound server's buffers for a moment.
        QThread::msleep(500);
        const qint64 before = fileSize(typed_);
        const double cpuBefore = cpuMs(app_.processId());
        const double allBefore = cpuMs(app_.processId(), true);
        QElapsedTimer stopping;
        stopping.start();
        click(toggleEntry_);
        if (!waitFor([&] { return fileSize(typed_) > before; }, 60000)) {
            problem = "no text arrived; the application said: " + QString::fromUtf8(app_.readAll());
            return std::nullopt;
        }
        const double ms = stopping.nsecsElapsed() / 1e6;
        mainCpuMs = cpuMs(app_.processId()) - cpuBefore;
        allCpuMs = cpuMs(app_.processId(), true) - allBefore;
        // The clipboard's return and the result card are over before the next dictation.
        waitFor([] { return false; }, 2500);
        return ms;
    }

private:
    static int idOf(const QString& layout, const QString& label)
    {
        const QString id =
            QRegularExpression(QStringLiteral("\\((\\d+), \\{[^}]*'label': <'") + QRegularExpression::escape(label))
                .match(layout)
                .captured(1);
        return id.isEmpty() ? -1 : id.toInt();
    }
    void call(const QString& method, const QVariantList& arguments)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service_, "/MenuBar", "com.canonical.dbusmenu", method);
        message.setArguments(arguments);
        host_.connection().call(message, QDBus::Block, 10000);
    }
    void click(int id) { call("Event", {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u}); }
    bool records() const
    {
        return run("pactl", {"list", "source-outputs"})
            .contains("application.process.id = \"" + QString::number(app_.processId()) + "\"");
    }

    const QString phrase_;
    StatusNotifierHost host_;
    QTemporaryDir home_;
    QTemporaryDir work_;
    const QString typed_ = work_.filePath("typed.txt");
    QProcessEnvironment env_;
    QProcess app_;
    QProcess pad_;
    QProcess realtimeKit_;
    const QString realtimeKitLog_ = work_.filePath("realtimekit.log");
    QString padWindow_;
    QString service_;
    int logEntry_ = -1;

public:
    // The decoder threads the stand-in RealtimeKit raised.
    int raisedThreads() const
    {
        QFile log(realtimeKitLog_);
        return log.open(QIODevice::ReadOnly) ? int(log.readAll().count(" granted applied")) : 0;
    }

private:
    int toggleEntry_ = -1;
};

struct Spread {
    double median = 0, lowest = 0, highest = 0;
};
Spread spreadOf(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

void BM_StopToTextWithAFullLog(benchmark::State& state)
{
    if (!qEnvironmentVariableIsSet("DISPLAY") || !qEnvironmentVariableIsSet("PULSE_SERVER")) {
        state.SkipWithError("no desktop (DISPLAY, PULSE_SERVER)");
        return;
    }
    QTemporaryDir voice;
    const QString phrase = voice.filePath("phrase.wav");
    if (QProcess::execute("espeak-ng", {"-v", "en-us", "-s", "150", "-w", phrase, "i would like some coffee"}) != 0) {
        state.SkipWithError("espeak-ng could not speak");
        return;
    }
    for (auto _ : state) {
        const double loadAtStart = loadAverage();
        std::vector<double> never, opened, neverFirst, openedFirst, logShown;
        QTemporaryDir means;
        {
            Launch priming(phrase);
            std::optional<QString> problem = priming.start();
            if (!problem)
                problem = priming.startTextWindow();
            QString failure;
            double unused = 0;
            if (!problem && !priming.dictate(failure, unused, unused))
                problem = failure;
            if (problem) {
                state.SkipWithError(problem->toStdString().c_str());
                return;
            }
            // Written after the text; the app has had the time since.
            copyMeans(priming.dataFolder(), means.path());
        }
        for (int round = 0; round < launchesOfEachKind; ++round) {
            // never, opened | opened, never | ...: neither kind always goes first.
            for (int turn = 0; turn < 2; ++turn) {
                const bool openTheLog = (round + turn) % 2 == 1;
                Launch launch(phrase);
                copyMeans(means.path(), launch.dataFolder());
                std::optional<QString> problem = launch.start();
                if (!problem && openTheLog) {
                    if (const std::optional<double> shown = launch.openAndCloseTheLog())
                        logShown.push_back(*shown);
                    else
                        problem = "the Dictate Log did not open and close";
                }
                if (!problem)
                    problem = launch.startTextWindow();
                for (int i = 0; i < dictationsPerLaunch && !problem; ++i) {
                    QString failure;
                    double mainCpuMs = 0, allCpuMs = 0;
                    if (const std::optional<double> ms = launch.dictate(failure, mainCpuMs, allCpuMs)) {
                        if (i == 0)
                            (openTheLog ? openedFirst : neverFirst).push_back(*ms);
                        else
                            (openTheLog ? opened : never).push_back(*ms);
                        std::fprintf(
                            stderr,
                            "%s launch %d, dictation %d: %.1f ms, CPU: main thread %.0f ms, all %.0f ms (load %.2f)\n",
                            openTheLog ? "Log opened" : "Log never opened", round + 1, i + 1, *ms, mainCpuMs, allCpuMs,
                            loadAverage());
                    } else {
                        problem = failure;
                    }
                }
                if (!problem && withRealtimeKit && launch.raisedThreads() == 0)
                    problem = "the decoder's threads were not raised (not root?)";
                if (problem) {
                    state.SkipWithError(problem->toStdString().c_str());
                    return;
                }
            }
        }
        const Spread a = spreadOf(never), b = spreadOf(opened), shown = spreadOf(logShown);
        const Spread firstA = spreadOf(neverFirst), firstB = spreadOf(openedFirst);
        state.counters["never_first_median_ms"] = firstA.median;
        state.counters["never_first_high_ms"] = firstA.highest;
        state.counters["opened_first_median_ms"] = firstB.median;
        state.counters["opened_first_high_ms"] = firstB.highest;
        state.counters["never_median_ms"] = a.median;
        state.counters["never_low_ms"] = a.lowest;
        state.counters["never_high_ms"] = a.highest;
        state.counters["opened_median_ms"] = b.median;
        state.counters["opened_low_ms"] = b.lowest;
        state.counters["opened_high_ms"] = b.highest;
        state.counters["log_shown_median_ms"] = shown.median;
        state.counters["load_start"] = loadAtStart;
        state.counters["load_end"] = loadAverage();
        state.counters["realtimekit"] = withRealtimeKit ? 1 : 0;
        state.counters["dictations"] =
            static_cast<double>(never.size() + opened.size() + neverFirst.size() + openedFirst.size());
    }
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--realtimekit") == 0) {
            withRealtimeKit = true;
            std::copy(argv + i + 1, argv + argc, argv + i);
            --argc;
            break;
        }
    static BenchmarkMode mode(argc, argv);
    launchesOfEachKind = mode.pick(3, 1);
    dictationsPerLaunch = mode.pick(5, 3);
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    BENCHMARK(BM_StopToTextWithAFullLog)->Iterations(1)->Unit(benchmark::kSecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
