/*
 * Sets up and takes down the platform services for tests that talk to a real service process, and
 * supplies a wait that keeps Qt's event loop turning. The services are members of the fixture, so
 * they are installed once all members exist and removed before any is destroyed.
 */
#include "support/ServiceProgramTest.h"

#include "platform/BackgroundQueues.h"
#include "speechservice/LocalASRSidecarClient.h"
#include "speechservice/ServiceHttpExchange.h"

#include <QCoreApplication>

#include <thread>

using namespace std::chrono_literals;

namespace servicetest {

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // limit of zero.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Asks a listener object of its own, so it also works where no fixture has installed one.
bool portIsFree() { return platform::ProcNetPortListeners().listenersOnPort(8721).isEmpty(); }

} // namespace servicetest

ServiceProgramTest::ServiceProgramTest()
{
    platform::installMainQueue(&queue);
    platform::installPortListeners(&listeners);
    platform::installUploadWavWriterFactory(&wavWriters);
}

ServiceProgramTest::~ServiceProgramTest()
{
    // The slots are emptied, not put back to earlier values, so this fixture cannot be nested
    // inside another owner of the same services.
    platform::installUploadWavWriterFactory(nullptr);
    platform::installPortListeners(nullptr);
    platform::installMainQueue(nullptr);
}

void ServiceProgramTest::letTheWorkUnderWayFinish()
{
    // Exchanges are waited for with the event loop running, since their replies arrive through it.
    // The outcome is ignored: after 10 s the wait for background work begins regardless.
    servicetest::waitFor([] { return ServiceHttpExchange::exchangesUnderWay() == 0; }, 10s);
    platform::waitForBackgroundWork();
}
