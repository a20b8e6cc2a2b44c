/*
 * Runs callbacks on the thread the queue object lives in: queued calls for immediate work, QTimer
 * for delays and repeats. Calls from other threads post the timer's start to that thread, since a
 * QTimer must be started and stopped there. Cancellation is a flag read when a timer fires.
 */
#include "platform/linux/session/QtMainQueue.h"

#include <QPointer>
#include <QThread>
#include <QTimer>

#include <cmath>

namespace platform {

namespace {

int toMilliseconds(double seconds)
{
    // Negated so that NaN, like zero and negative values, gives 0.
    if (!(seconds > 0))
        return 0;
    // The cap keeps the result in int range: 2.0e6 s becomes 2,000,000,000 ms, below the limit of
    // 2,147,483,647.
    return static_cast<int>(std::lround(std::min(seconds, 2.0e6) * 1000.0));
}

class QtRepeatingTimer : public RepeatingTimer {
public:
    explicit QtRepeatingTimer(QTimer* timer) : timer_(timer) {}
    ~QtRepeatingTimer() override { invalidate(); }

    void invalidate() override
    {
        valid_.store(false);
        QPointer<QTimer> timer = timer_;
        // Captures its own QPointer because a queued stop can outlive this handle; it finds null
        // if the queue, as the timer's parent, deleted the timer first.
        auto stop = [timer] {
            if (timer) {
                timer->stop();
                timer->deleteLater();
            }
        };
        if (timer_ && QThread::currentThread() == timer_->thread())
            stop();
        else if (timer_)
            QMetaObject::invokeMethod(timer_, stop, Qt::QueuedConnection);
    }
    bool isValid() const override { return valid_.load(); }
    bool validFlag() const { return valid_.load(); }

private:
    QPointer<QTimer> timer_;
    std::atomic<bool> valid_{true};
};

} // namespace

QtMainQueue::QtMainQueue() : origin_(std::chrono::steady_clock::now()) {}

void QtMainQueue::post(std::function<void()> fn) { QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection); }

std::shared_ptr<WorkItem> QtMainQueue::after(double seconds, std::function<void()> fn)
{
    auto item = std::make_shared<WorkItem>();
    // The delay counts from when this runs, so a call from another thread adds its wait in the
    // event loop.
    auto schedule = [this, item, seconds, fn = std::move(fn)]() mutable {
        // Precise timers: the paste chord's 20 ms steps and the cue waits are short.
        QTimer::singleShot(toMilliseconds(seconds), Qt::PreciseTimer, this, [item, fn = std::move(fn)] {
            if (!item->isCancelled())
                fn();
        });
    };
    if (isMainThread())
        schedule();
    else
        post(std::move(schedule));
    return item;
}

std::shared_ptr<RepeatingTimer> QtMainQueue::every(double interval, std::function<void()> fn)
{
    auto* timer = new QTimer;
    timer->setInterval(toMilliseconds(interval));
    timer->setTimerType(interval < 0.1 ? Qt::PreciseTimer : Qt::CoarseTimer);
    auto handle = std::make_shared<QtRepeatingTimer>(timer);
    std::weak_ptr<QtRepeatingTimer> weak = handle;
    // A strong handle here would keep itself alive through the connection, and dropping the
    // caller's last reference would no longer stop the timer.
    QObject::connect(timer, &QTimer::timeout, timer, [weak, fn = std::move(fn)] {
        auto strong = weak.lock();
        if (strong && strong->validFlag())
            fn();
    });
    if (isMainThread()) {
        timer->setParent(this);
        timer->start();
    } else {
        // Only an object without a parent can change threads, so setParent waits for the queued
        // lambda.
        timer->moveToThread(thread());
        QMetaObject::invokeMethod(
            timer,
            [timer, this] {
                timer->setParent(this);
                timer->start();
            },
            Qt::QueuedConnection);
    }
    return handle;
}

double QtMainQueue::now() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin_).count();
}

QDateTime QtMainQueue::currentDate() const { return QDateTime::currentDateTimeUtc(); }

bool QtMainQueue::isMainThread() const { return QThread::currentThread() == thread(); }

} // namespace platform
