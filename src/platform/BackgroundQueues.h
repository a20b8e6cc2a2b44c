#pragma once

#include <QString>
#include <QThreadPool>

#include <functional>

namespace platform {

// Runs fn on a worker thread of the process-wide pool (the "global queues").
void runInBackground(std::function<void()> fn);

// Blocks until every runInBackground item has finished (quit, tests).
void waitForBackgroundWork();

// Runs its items one after the other, in order, on a thread of its own.
class SerialQueue {
public:
    explicit SerialQueue(QString label);
    ~SerialQueue(); // waits for queued items

    void async(std::function<void()> fn);
    // Blocks until every item queued so far has run (quit, tests).
    void waitUntilIdle();
    const QString& label() const { return label_; }

private:
    QString label_;
    QThreadPool pool_;
};

} // namespace platform
