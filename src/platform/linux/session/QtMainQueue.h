#pragma once

#include "platform/MainQueue.h"

#include <QObject>

#include <chrono>

namespace platform {

// MainQueue on the Qt event loop of the thread that creates it (the GUI thread).
class QtMainQueue : public QObject, public MainQueue {
    Q_OBJECT
public:
    QtMainQueue();

    void post(std::function<void()> fn) override;
    std::shared_ptr<WorkItem> after(double seconds, std::function<void()> fn) override;
    std::shared_ptr<RepeatingTimer> every(double interval, std::function<void()> fn) override;
    double now() const override;
    QDateTime currentDate() const override;
    bool isMainThread() const override;

private:
    std::chrono::steady_clock::time_point origin_;
};

} // namespace platform
