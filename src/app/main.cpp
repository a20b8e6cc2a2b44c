// Entry point: installs the Linux platform layer, sets the application-wide look, and runs
// the event loop with the application's shell.
#include "shell/AppDelegate.h"
#include "shell/AppEnvironment.h"
#include "ui/ApplicationAppearance.h"
#include "shell/DictationCommand.h"
#include "shell/DisplayCheck.h"
#include "shell/LaunchServices.h"
#include "shell/LinuxPlatform.h"
#include "log/DictationLogStore.h"
#include "maintenance/VersionHandoff.h"
#include "platform/BackgroundQueues.h"
#include "platform/MainQueue.h"
#include "platform/RunningApplications.h"
#include "settings/AppSettings.h"
#include "speechservice/ServiceContactRecord.h"
#include "transcription/TranscriptionWarmup.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <vector>

namespace {

QStringList commandLine(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

} // namespace

int main(int argc, char** argv)
{
    // What the speech service client learns of the service, kept for the whole run.
    ServiceContactRecord serviceContact;

    // --toggle, --start, --stop: a request to the running copy, which needs no display here.
    if (const std::optional<DictationCommand::Kind> command = DictationCommand::fromArguments(commandLine(argc, argv))) {
        LaunchServices launchServices;
        const DictationCommand::Outcome outcome = DictationCommand::send(*command);
        if (!outcome.message.isEmpty())
            std::fprintf(stderr, "%s\n", outcome.message.toLocal8Bit().constData());
        return outcome.exitStatus;
    }

    // Without a display Qt would abort while making the application object; nothing else,
    // the hand-off to a running copy included, may happen then.
    const DisplayCheck::Launch launch = DisplayCheck::liveLaunch(argc, argv);
    if (const std::optional<QString> problem = DisplayCheck::problem(launch)) {
        std::fprintf(stderr, "%s\n", problem->toLocal8Bit().constData());
        return 1;
    }
    // In a Wayland session the windows live on XWayland. The choice goes to Qt on the command
    // line rather than through the environment, which the programs we start inherit.
    std::vector<char*> arguments(argv, argv + argc);
    char platformOption[] = "-platform";
    char xcb[] = "xcb";
    if (DisplayCheck::selectsX11InWaylandSession(launch)) {
        arguments.insert(arguments.begin() + (arguments.empty() ? 0 : 1), {platformOption, xcb});
        argc = int(arguments.size());
    }
    arguments.push_back(nullptr);
    argv = arguments.data();

    // The hand-off between installed copies comes first, before anything else exists: this
    // launch may end here in favour of a running copy that is the same or newer.
    LaunchServices launchServices;
    if (const std::optional<int> status = VersionHandoff::run())
        return *status;

    QApplication app(argc, argv);
    QApplication::setApplicationName("vantu dictate");
    // No window at rest: closing the last window leaves the application running.
    QApplication::setQuitOnLastWindowClosed(false);

    LinuxPlatform platformLayer;
    // Keeps the selected model prepared from the launch on; started by the delegate.
    TranscriptionWarmup warmup;

    // The replacement check needs the event loop's timers, so it starts once they exist.
    VersionHandoff::watchForReplacement();

    // The history is read in the background from now on, so the first delivery finds it loaded.
    DictationLogStore::shared();

    AppDelegate::Environment environment = liveEnvironment();
    environment.startsInBackground = QApplication::arguments().contains(QStringLiteral("--background"));
    AppDelegate delegate(liveSessionFactory(), std::move(environment));
    platformLayer.onTerminationSignal([&delegate] { delegate.quitApp(); });
    // Later launches find this copy and may ask it to show itself or to quit, and the toggle
    // command reaches the session through it.
    platform::runningApplications().setRequestHandler(
        [&delegate](const QByteArray& request) { return delegate.carryOutRequest(request); });
    VersionHandoff::registerRunningCopy([&delegate] { delegate.applicationShouldHandleReopen(true); },
                                        [&delegate] { delegate.quitApp(); });
    ApplicationAppearance::apply(AppSettings::darkAppearanceEnabled());
    platform::mainQueue().post([&delegate] { delegate.applicationDidFinishLaunching(); });

    const int status = app.exec();
    platformLayer.flush();
    VersionHandoff::stopWatching();
    platform::waitForBackgroundWork();
    return status;
}
