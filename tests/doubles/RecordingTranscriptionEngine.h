#pragma once

#include "transcription/TranscriptionEngine.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// A transcription engine that remembers what it was given and delivers the text a test
// chooses, when and from where the test says.
class RecordingTranscriptionEngine : public TranscriptionEngine {
public:
    void start(const QLocale& locale) override;
    void append(const AudioBuffer& buffer) override;
    void stop(std::function<void(const QString&)> completion) override;

    // Calls the stored stop completion with `text` (once).
    void deliver(const QString& text);

    std::optional<QLocale> startedWith() const;
    int startCount() const { return startCount_; }
    int appendedBuffers() const { return appended_; }
    int appendedBeforeStart() const { return appendedBeforeStart_; }
    std::vector<std::thread::id> appendThreads() const;
    // The first sample of each appended buffer, in order.
    std::vector<float> firstSamples() const;
    bool stopRequested() const;

private:
    mutable std::mutex mutex_;
    std::optional<QLocale> locale_;
    std::atomic<int> startCount_{0};
    std::atomic<int> appended_{0};
    std::atomic<int> appendedBeforeStart_{0};
    std::vector<std::thread::id> appendThreads_;
    std::vector<float> firstSamples_;
    std::function<void(const QString&)> completion_;
    bool stopRequested_ = false;
};
