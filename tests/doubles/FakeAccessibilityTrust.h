#pragma once

#include "platform/AccessibilityTrust.h"

#include <QStringList>

#include <atomic>
#include <mutex>

// Trust decided by the test; records resets (from any thread) and prompts. Installs itself
// while it lives.
class FakeAccessibilityTrust : public platform::AccessibilityTrust {
public:
    FakeAccessibilityTrust();
    ~FakeAccessibilityTrust() override;

    bool isProcessTrusted() override { return trusted; }
    bool isProcessTrustedWithPrompt() override;
    void resetStoredGrant(const QString& bundleIdentifier) override;
    std::optional<QString> mainBundleIdentifier() override { return bundleIdentifier; }

    QStringList resets() const;
    std::atomic<bool> trusted{false};
    std::optional<QString> bundleIdentifier;
    int promptCount = 0;
    bool promptedOnMainThread = true;
    // Each prompt comes after at least this many resets.
    QList<int> resetsBeforePrompt;

private:
    mutable std::mutex mutex_;
    QStringList resets_;
    platform::AccessibilityTrust* previous_;
};
