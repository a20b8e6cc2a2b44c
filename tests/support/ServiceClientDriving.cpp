/*
 * Alternates between real Qt events and a virtual queue until a condition holds, moving virtual
 * time only when no real work is in progress. Both public functions share one loop; a step of 0
 * keeps the clock still.
 */
#include "support/ServiceClientDriving.h"

#include "speechservice/ServiceHttpExchange.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace {

bool drive(VirtualMainQueue& queue, const std::function<bool()>& done, double step, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Work posted by the events just handled runs before done() is asked, and done() is asked
        // before the clock moves, so time does not run past the awaited state.
        queue.runUntilIdle();
        if (done())
            return true;
        const bool quiet =
            ServiceHttpExchange::exchangesUnderWay() == 0 && QThreadPool::globalInstance()->activeThreadCount() == 0;
        // Virtual time must not overtake a real reply, or timeouts would fire early. With a step
        // of 0.25, a timer one second ahead comes due after four quiet passes.
        if (step > 0 && quiet && queue.pendingCount() > 0) {
            queue.advance(step);
        } else {
            queue.waitForPost(std::chrono::milliseconds(1)); // or a network event; polled again above
        }
    }
    // Asked once more, because the last pass may have brought the result just as the limit ran
    // out.
    return done();
}

} // namespace

bool driveServiceClientUntil(VirtualMainQueue& queue, const std::function<bool()>& done, double step,
                             std::chrono::milliseconds limit)
{
    return drive(queue, done, step, limit);
}

bool driveServiceClientWithoutClock(VirtualMainQueue& queue, const std::function<bool()>& done,
                                    std::chrono::milliseconds limit)
{
    return drive(queue, done, 0, limit);
}
