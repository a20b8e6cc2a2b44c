#pragma once

#include "platform/MainQueue.h"

#include <benchmark/benchmark.h>

#include <atomic>

// Main queue of the audio-path benchmarks: posted work is dropped, as a busy main thread would
// leave it waiting; only the posting itself is measured.
class DroppingMainQueue : public platform::MainQueue {
public:
    void post(std::function<void()> fn) override
    {
        benchmark::DoNotOptimize(fn);
        posts.fetch_add(1, std::memory_order_relaxed);
    }
    std::shared_ptr<platform::WorkItem> after(double, std::function<void()>) override
    {
        return std::make_shared<platform::WorkItem>();
    }
    std::shared_ptr<platform::RepeatingTimer> every(double, std::function<void()>) override
    {
        struct Timer : platform::RepeatingTimer {
            void invalidate() override {}
            bool isValid() const override { return true; }
        };
        return std::make_shared<Timer>();
    }
    double now() const override { return 0; }
    QDateTime currentDate() const override { return QDateTime::currentDateTimeUtc(); }
    bool isMainThread() const override { return true; }

    std::atomic<long> posts{0};
};
