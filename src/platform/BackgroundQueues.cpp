/*
 * Hands work to Qt thread pools: the free functions share the global pool, while each SerialQueue
 * owns a pool capped at one thread, which keeps its items in order.
 */
#include "platform/BackgroundQueues.h"

namespace platform {

void runInBackground(std::function<void()> fn) { QThreadPool::globalInstance()->start(std::move(fn)); }

void waitForBackgroundWork() { QThreadPool::globalInstance()->waitForDone(); }

SerialQueue::SerialQueue(QString label) : label_(std::move(label))
{
    pool_.setMaxThreadCount(1);
    pool_.setObjectName(label_);
}

SerialQueue::~SerialQueue() { pool_.waitForDone(); }

void SerialQueue::async(std::function<void()> fn) { pool_.start(std::move(fn)); }

void SerialQueue::waitUntilIdle() { pool_.waitForDone(); }

} // namespace platform
