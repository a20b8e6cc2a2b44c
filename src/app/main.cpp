// Entry point: installs the Linux platform layer, sets the application-wide look, and runs
// the event loop with the application's shell.
#include "app/shell/AppDelegate.h"
#include "app/shell/AppEnvironment.h"
#include "app/shell/ApplicationAppearance.h"
#include "app/shell/LinuxPlatform.h"
#include "platform/BackgroundQueues.h"
#include "platform/MainQueue.h"
#include "settings/AppSettings.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // The hand-off between installed copies of the application belongs first, before
    // anything else exists; it is not part of this build yet.
    QApplication app(argc, argv);
    QApplication::setApplicationName("vantu dictate");
    // No window at rest: closing the last window leaves the application running.
    QApplication::setQuitOnLastWindowClosed(false);

    LinuxPlatform platformLayer;

    AppDelegate delegate(liveEnvironment());
    ApplicationAppearance::apply(AppSettings::darkAppearanceEnabled());
    platform::mainQueue().post([&delegate] { delegate.applicationDidFinishLaunching(); });

    const int status = app.exec();
    platformLayer.flush();
    platform::waitForBackgroundWork();
    return status;
}
