/*
 * An inline run finishes before onMain returns and can overtake functions already posted.
 */
#include "platform/MainQueue.h"

void onMain(std::function<void()> fn)
{
    auto& queue = platform::mainQueue();
    if (queue.isMainThread()) {
        fn();
    } else {
        queue.post(std::move(fn));
    }
}
